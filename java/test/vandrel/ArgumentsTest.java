package vandrel;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;

import java.util.function.Consumer;
import java.util.stream.Stream;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

/** Argument checks, their order and messages, and the arguments that are merely normalised. */
class ArgumentsTest {
  /** The arguments of one vandrel call, valid by default. */
  static final class Call {
    double[][] trains = {{1, 2, 3, 5}, {1.1, 2.05, 3, 6}, {1, 2.1, 4}, {2, 3, 5.02}};
    double width = 0.2;
    int target = 0, supp = 2, zmin = 1, zmax = 0, algo = 0, mode = 0;
    String report = "";
    int[] border = null;

    Object run() throws Exception {
      return JNIVand.vandrel(trains, width, target, supp, zmin, zmax, report, algo, mode, border);
    }
  }

  static Call call(Consumer<Call> change) {
    Call c = new Call();
    change.accept(c);
    return c;
  }

  static Arguments bad(String name, Class<?> type, String msg, Consumer<Call> change) {
    return Arguments.of(name, type, msg, change);
  }

  static Stream<Arguments> badArguments() {
    Class<?> npe = NullPointerException.class, iae = IllegalArgumentException.class;
    double nan = Double.NaN, inf = Double.POSITIVE_INFINITY;
    return Stream.of(
        bad("null trains", npe, "trains", c -> c.trains = null),
        bad("null trains first", npe, "trains", c -> { c.trains = null; c.target = 8; c.width = -1; }),
        bad("target 8", iae, "invalid target type", c -> c.target = 8),
        bad("target 3", iae, "invalid target type", c -> c.target = 3),
        bad("target 7", iae, "invalid target type", c -> c.target = 7),
        bad("target 0x1ff", iae, "invalid target type", c -> c.target = 0x1ff),
        bad("target before width", iae, "invalid target type", c -> { c.target = 8; c.width = -1; }),
        bad("negative width", iae, "width must be >= 0", c -> c.width = -0.5),
        bad("NaN width", iae, "width must be >= 0", c -> c.width = nan),
        bad("width before zmin", iae, "width must be >= 0", c -> { c.width = -1; c.zmin = 0; }),
        bad("zmin 0", iae, "zmin must be > 0", c -> c.zmin = 0),
        bad("zmin negative", iae, "zmin must be > 0", c -> c.zmin = -5),
        bad("zmin before zmax", iae, "zmin must be > 0", c -> { c.zmin = 0; c.zmax = -3; c.algo = 9; }),
        bad("zmax below zmin", iae, "zmax must be >= zmin", c -> { c.zmin = 5; c.zmax = 3; }),
        bad("zmax before algo", iae, "zmax must be >= zmin", c -> { c.zmin = 5; c.zmax = 3; c.algo = 9; }),
        bad("algo 4", iae, "invalid algorithm variant", c -> c.algo = 4),
        bad("algo -1", iae, "invalid algorithm variant", c -> c.algo = -1),
        bad("algo before trains' contents", iae, "invalid algorithm variant",
            c -> { c.algo = 4; c.trains[1] = null; }),
        bad("null train", npe, "trains[1]", c -> c.trains[1] = null),
        bad("null last train", npe, "trains[3]", c -> c.trains[3] = null),
        bad("NaN time", iae, "trains[1][2] is not a finite number", c -> c.trains[1][2] = nan),
        bad("infinite time", iae, "trains[2][0] is not a finite number", c -> c.trains[2][0] = inf),
        bad("-infinite time", iae, "trains[0][3] is not a finite number", c -> c.trains[0][3] = -inf),
        bad("first bad train wins", npe, "trains[0]", c -> { c.trains[0] = null; c.trains[2][0] = nan; }));
  }

  // Catches a missing or reordered check, a wrong exception class or message, a NaN width that
  // slips through the comparison, and null or non-finite trains that would crash, hang or
  // silently corrupt the mining.
  @ParameterizedTest(name = "{0}")
  @MethodSource("badArguments")
  void badArgumentThrows(
      String name, Class<? extends Throwable> type, String msg, Consumer<Call> change) {
    Throwable t = assertThrows(type, () -> call(change).run());
    assertEquals(msg, t.getMessage());
  }

  static Arguments same(String name, Consumer<Call> a, Consumer<Call> b) {
    return Arguments.of(name, a, b);
  }

  static Stream<Arguments> equivalentArguments() {
    return Stream.of(
        same("null report is empty", c -> c.report = null, c -> c.report = ""),
        same("other report characters give patterns", c -> c.report = "x", c -> c.report = ""),
        same("negative supp", c -> c.supp = -3, c -> c.supp = 3),
        same("supp 0 is 1", c -> c.supp = 0, c -> c.supp = 1),
        same("supp MIN_VALUE", c -> c.supp = Integer.MIN_VALUE, c -> c.supp = Integer.MAX_VALUE),
        same("target bit 4 ignored", c -> c.target = 4, c -> c.target = 0),
        same("closed with bit 4", c -> c.target = 5, c -> c.target = 1),
        same("maximal with bit 4", c -> c.target = 6, c -> c.target = 2),
        same("target 0x200 is sets", c -> c.target = 0x201, c -> c.target = 1),
        same("permutations with bit 4", c -> c.target = 0x104, c -> c.target = 0x100),
        same("algo 0 for sequences is the filter search",
            c -> c.target = 0x400, c -> { c.target = 0x400; c.algo = 2; }),
        same("zmax 0 is no limit", c -> c.zmax = 0, c -> c.zmax = 1000),
        same("zmin 5 with zmax 0", c -> { c.zmin = 5; c.zmax = 0; }, c -> { c.zmin = 5; c.zmax = 9; }),
        same("negative zmax is no limit", c -> { c.zmin = 2; c.zmax = -7; }, c -> { c.zmin = 2; c.zmax = 1000; }),
        same("empty border", c -> c.border = new int[0], c -> c.border = null),
        same("negative border", c -> c.border = new int[] {-1, -5, -2147483648}, c -> c.border = null),
        same("border of zero", c -> c.border = new int[] {0, 0, 0, 0}, c -> c.border = null));
  }

  // Catches arguments that are mapped wrongly (|supp|, the ignored target bit, the pattern kind,
  // the default search, zmax <= 0, null report) and a negative border value taken for an
  // allocation failure. Items are compared in their reported order (it matters for ordered
  // patterns).
  @ParameterizedTest(name = "{0}")
  @MethodSource("equivalentArguments")
  void equivalentArgumentsGiveTheSameResult(String name, Consumer<Call> a, Consumer<Call> b)
      throws Exception {
    assertEquals(Reference.ordered(call(b).run()), Reference.ordered(call(a).run()));
  }

  // Catches a crash or a bogus result on degenerate data: no trains at all, and empty trains.
  @Test
  void emptyDataReportsNothing() throws Exception {
    for (double[][] trains : new double[][][] {{}, {{}, {}}, {{1, 2}, {}}}) {
      for (String report : new String[] {"", "#", "="}) {
        Object[] r = (Object[]) JNIVand.vandrel(trains, 1.0, 0, 2, 2, 0, report, 0, 0, null);
        int len = report.equals("=") ? r.length : java.lang.reflect.Array.getLength(r[0]);
        assertEquals(0, len, "report '" + report + "'");
      }
    }
  }
}
