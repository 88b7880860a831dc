package vandrel;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;

import java.lang.reflect.Method;
import java.lang.reflect.Modifier;
import java.util.function.UnaryOperator;
import java.util.stream.Stream;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

/** Validation of the options where they are built, and their immutability. */
class OptionsTest {
  static Arguments bad(String message, UnaryOperator<Options.Builder> change) {
    return Arguments.of(message, change);
  }

  static Stream<Arguments> badOptions() {
    double nan = Double.NaN, inf = Double.POSITIVE_INFINITY;
    return Stream.of(
        bad("width must be >= 0", b -> b.width(-0.001)),
        bad("width must be >= 0", b -> b.width(nan)),
        bad("width must be >= 0", b -> b.width(-1).minSize(0)), // the first bad one wins
        bad("supp must be > 0", b -> b.minSupport(0)),
        bad("supp must be > 0", b -> b.minSupport(-3)),
        bad("zmin must be > 0", b -> b.minSize(0)),
        bad("zmin must be > 0", b -> b.minSize(-2).maxSize(-5)),
        bad("zmax must be >= zmin", b -> b.minSize(5).maxSize(3)),
        bad("zmax must be >= zmin", b -> b.maxSize(0)),
        bad("cnt must be > 0", b -> b.surrogates(0)),
        bad("sigma must not be negative", b -> b.sigma(-0.1)),
        bad("sigma must not be negative", b -> b.sigma(nan)),
        bad("sigma must be > 0 for DITHER surrogates",
            b -> b.surrogateMethod(SurrogateMethod.DITHER)),
        bad("sigma must be > 0 for SHIFT surrogates",
            b -> b.surrogateMethod(SurrogateMethod.SHIFT).sigma(0)),
        bad("window bounds must be numbers", b -> b.window(nan, 10)),
        bad("window bounds must be numbers", b -> b.window(0, nan)),
        bad("window end must be > window begin", b -> b.window(5, 5)),
        bad("window end must be > window begin", b -> b.window(5, 1)),
        bad("delta must be positive", b -> b.blockLength(0)),
        bad("delta must be positive", b -> b.blockLength(nan)),
        bad("delta must be positive", b -> b.blockLength(inf)),
        bad("seed must be >= 0", b -> b.seed(-5)),
        bad("threads must be >= 0", b -> b.threads(-1)),
        bad("equiv must be > 0", b -> b.equiv(0)),
        bad("smpls must be > 0", b -> b.samples(0)),
        bad("alpha must be a number", b -> b.alpha(nan)),
        bad("delta must be positive", b -> b.window(-inf, inf).blockLength(-1)));
  }

  // Catches a bad setting that is accepted (and would fail far from where it was written, or
  // silently mine something else), a check in the wrong order, and a message that differs from
  // the natives' for the same fault.
  @ParameterizedTest(name = "{0}")
  @MethodSource("badOptions")
  void badSettingFailsAtBuild(String message, UnaryOperator<Options.Builder> change) {
    Options.Builder b = change.apply(Options.builder(0.01));
    IllegalArgumentException e = assertThrows(IllegalArgumentException.class, b::build);
    assertEquals(message, e.getMessage());
  }

  // Catches settings at the edge of their range being rejected.
  @Test
  void edgeValuesAreAccepted() {
    Options o = Options.builder(0).minSupport(1).minSize(1).maxSize(1).surrogates(1)
        .surrogateMethod(SurrogateMethod.PERMUTE).sigma(0).window(-1, Double.POSITIVE_INFINITY)
        .blockLength(Double.MIN_VALUE).threads(0).equiv(1).samples(1).alpha(-1).seed(0).build();
    assertEquals(1, o.maxSize());
    assertEquals(-1, o.windowBegin());
  }

  // Catches a message that the typed checks spell differently from the natives, for the
  // settings that both check.
  @Test
  void sharedChecksSpeakAsTheNatives() {
    double[][] t = {{1, 2}};
    Object[][] cases = {
      {Options.builder(-1), (ThrowingCall) () ->
          JNIVand.vandrel(t, -1, 0, 1, 1, 0, "", 0, 0, null)},
      {Options.builder(0).minSize(0), (ThrowingCall) () ->
          JNIVand.vandrel(t, 0, 0, 1, 0, 0, "", 0, 0, null)},
      {Options.builder(0).minSize(4).maxSize(2), (ThrowingCall) () ->
          JNIVand.vandrel(t, 0, 0, 1, 4, 2, "", 0, 0, null)},
      {Options.builder(0).samples(0), (ThrowingCall) () ->
          JNIVand.estpsp(t, 0, 1, 0, 1, 1, 0, "", 1, 0, 1)},
      {Options.builder(0).sigma(-0.1), (ThrowingCall) () ->
          JNIVand.genpsp(t, 0, 0, 10, -0.1, 1, 0, 1, 1, 0, "", 0, 0, 1, 1, 0, 1, 1, null)},
      {Options.builder(0).blockLength(Double.POSITIVE_INFINITY), (ThrowingCall) () ->
          JNIVand.genpsp(t, 0, 0, 10, 0, Double.POSITIVE_INFINITY, 0, 1, 1, 0, "", 0, 0, 1, 1, 0,
              1, 1, null)},
    };
    for (Object[] c : cases) {
      String typed = assertThrows(IllegalArgumentException.class,
          ((Options.Builder) c[0])::build).getMessage();
      String natives = assertThrows(IllegalArgumentException.class,
          ((ThrowingCall) c[1])::run).getMessage();
      assertEquals(natives, typed);
    }
  }

  interface ThrowingCall {
    void run() throws Exception;
  }

  // Catches a null enum accepted by a setter (it would fail later, inside a mining call).
  @Test
  void nullChoicesFailAtTheSetter() {
    Options.Builder b = Options.builder(1);
    assertThrows(NullPointerException.class, () -> b.target(null));
    assertThrows(NullPointerException.class, () -> b.kind(null));
    assertThrows(NullPointerException.class, () -> b.search(null));
    assertThrows(NullPointerException.class, () -> b.surrogateMethod(null));
    assertThrows(NullPointerException.class, () -> b.density(null));
  }

  // Catches options that change when the caller's border array changes, a border getter that
  // hands out the internal array, and a setting that toBuilder forgets (every getter is compared).
  @Test
  void optionsAreImmutableAndToBuilderKeepsEverything() throws Exception {
    int[] border = {0, 0, 5};
    Options o = Options.builder(0.25).target(Target.MAXIMAL).kind(PatternKind.SEQUENCE)
        .minSupport(3).minSize(2).maxSize(7).border(border).search(Search.FILTER)
        .perfectExtensionPruning(false).candidateResorting(false).fullRepository(true)
        .sortedFilter(true).surrogates(17).surrogateMethod(SurrogateMethod.BLOCK_PERMUTE)
        .density(Density.NORMAL).sigma(0.5).window(1, 9).blockLength(2).seed(99).threads(3)
        .equiv(7).samples(11).alpha(0.5).build();
    border[2] = 1;
    assertArrayEquals(new int[] {0, 0, 5}, o.border());
    o.border()[2] = 1;
    assertArrayEquals(new int[] {0, 0, 5}, o.border());
    Options copy = o.toBuilder().build();
    Options defaults = Options.builder(0.25).build();
    int differing = 0;
    for (Method m : Options.class.getDeclaredMethods()) {
      if (!Modifier.isPublic(m.getModifiers()) || Modifier.isStatic(m.getModifiers())
          || m.getParameterCount() > 0 || m.getName().matches("toBuilder|toString|hashCode"))
        continue;
      Object want = m.invoke(o), got = m.invoke(copy);
      if (want instanceof int[] a) assertArrayEquals(a, (int[]) got, m.getName());
      else assertEquals(want, got, m.getName());
      if (!String.valueOf(want).equals(String.valueOf(m.invoke(defaults)))) differing++;
    }
    // every setting but the width differs from its default, so a forgotten one would show
    assertEquals(Options.class.getDeclaredFields().length - 1, differing);
  }
}
