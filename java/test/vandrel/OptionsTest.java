package vandrel;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.lang.reflect.Method;
import java.lang.reflect.Modifier;
import java.util.Arrays;
import java.util.List;
import java.util.function.UnaryOperator;
import java.util.stream.Stream;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

/** Validation of the options where they are built, their defaults, and their immutability. */
class OptionsTest {
  static Arguments bad(String message, UnaryOperator<Options.Builder> change) {
    return Arguments.of(message, change);
  }

  static Stream<Arguments> badOptions() {
    double nan = Double.NaN, inf = Double.POSITIVE_INFINITY;
    String positive = " must be an integer from 1 to 2147483647";
    return Stream.of(
        bad("width must be a finite number >= 0", b -> b.width(-0.001)),
        bad("width must be a finite number >= 0", b -> b.width(nan)),
        bad("width must be a finite number >= 0", b -> b.width(inf)),
        bad("width must be a finite number >= 0", b -> b.width(-1).minSize(0)), // first one wins
        bad("minSupport" + positive, b -> b.minSupport(0)),
        bad("minSupport" + positive, b -> b.minSupport(-3)),
        bad("minSize" + positive, b -> b.minSize(0)),
        bad("maxSize must be an integer from 0 (no limit) to 2147483647", b -> b.maxSize(-5)),
        bad("maxSize must be 0 (no limit) or at least minSize", b -> b.minSize(5).maxSize(3)),
        bad("border entries must be integers from 0 to 2147483647", b -> b.border(0, 0, -2)),
        bad("maxPatterns must be an integer from 0 (no bound) to 9223372036854775807",
            b -> b.maxPatterns(-1)),
        bad("count must be an integer from 1 to 1099511627776", b -> b.count(0)),
        bad("jitter must be a finite number >= 0", b -> b.jitter(-0.1)),
        bad("jitter must be a finite number >= 0", b -> b.jitter(inf)),
        bad("blockLength must be a finite number > 0", b -> b.blockLength(0)),
        bad("blockLength must be a finite number > 0", b -> b.blockLength(inf)),
        bad("tStart must be a number (infinite: the data's first time)", b -> b.tStart(nan)),
        bad("tStop must be a number (infinite: the data's last time)", b -> b.window(0, nan)),
        bad("seed must be an integer from 0 (drawn) to 18446744073709551615", b -> b.seed(-5)),
        bad("threads must be an integer from 0 (one per processor) to 256", b -> b.threads(-1)),
        bad("threads must be an integer from 0 (one per processor) to 256", b -> b.threads(257)),
        bad("equiv must be an integer from 1 to 1099511627776", b -> b.equiv(0)),
        bad("samples must be an integer from 1 to 1099511627776", b -> b.samples(0)),
        bad("alpha must be a finite number >= 0 (0: the simple estimate)", b -> b.alpha(nan)),
        bad("alpha must be a finite number >= 0 (0: the simple estimate)", b -> b.alpha(-1)));
  }

  // Catches a bad setting that is accepted (and would fail far from where it was written, or
  // silently mine something else), a check in the wrong order, and a message that is not the
  // engine's in this API's names (an engine variable such as "zmin", or another door's
  // spelling such as "min_size").
  @ParameterizedTest(name = "{0}")
  @MethodSource("badOptions")
  void badSettingFailsAtBuild(String message, UnaryOperator<Options.Builder> change) {
    Options.Builder b = change.apply(Options.builder(0.01));
    IllegalArgumentException e = assertThrows(IllegalArgumentException.class, b::build);
    assertEquals(message, e.getMessage());
  }

  // Catches rules between surrogate settings that are not checked before a surrogate run starts
  // (or are checked with another message), and options for mining alone that are refused
  // because of a surrogate rule they do not need.
  @Test
  void surrogateRulesAreCheckedByTheSurrogateCall() {
    double[][] t = {{1, 2, 3}, {1, 2, 3.5}};
    Object[][] cases = {
      {Options.builder(0), "jitter must be > 0 for the SHIFT method"},
      {Options.builder(0.1).method(SurrogateMethod.SHIFT).jitter(0),
          "jitter must be > 0 for the SHIFT method"},
      {Options.builder(0.1).method(SurrogateMethod.BLOCK_PERMUTE),
          "blockLength must be a finite number > 0"},
      {Options.builder(0.1).window(5, 5), "tStart must be below tStop"},
    };
    for (Object[] c : cases) {
      Options o = ((Options.Builder) c[0]).build(); // fine for mining
      Vandrel.mine(t, o);
      assertEquals(c[1], assertThrows(IllegalArgumentException.class,
          () -> Vandrel.surrogateSpectrum(t, o, null)).getMessage());
    }
  }

  // Catches defaults that differ from the other doors' (target, sizes, support, surrogate
  // method and count, a jitter that does not follow the width, a bound on patterns by default).
  @Test
  void defaultsAreTheEngines() {
    Options o = Options.builder(0.004).build();
    assertEquals(List.of(Target.CLOSED, PatternKind.SET, 2, 2, Integer.MAX_VALUE, Search.AUTO,
            0L, 1000, SurrogateMethod.SHIFT, Density.UNIFORM, 0L, 0),
        List.of(o.target(), o.kind(), o.minSupport(), o.minSize(), o.maxSize(), o.search(),
            o.maxPatterns(), o.count(), o.method(), o.density(), o.seed(), o.threads()));
    assertTrue(Double.isNaN(o.jitter()));
    assertEquals(0.04, o.jitterUsed(), 1e-15);
    assertEquals(0.5, o.toBuilder().jitter(0.5).build().jitterUsed());
    assertEquals(Integer.MAX_VALUE, o.toBuilder().maxSize(0).build().maxSize());
  }

  // Catches an enum of this API whose constants differ in name or order from the engine's
  // values (their ordinals cross to the engine, so a mismatch would mine the wrong thing).
  @Test
  void enumsMatchTheEngine() {
    List<Class<? extends Enum<?>>> enums =
        List.of(Target.class, PatternKind.class, Search.class, SurrogateMethod.class,
            Density.class);
    for (int i = 0; i < enums.size(); i++)
      assertEquals(Arrays.asList(Engine.names(i)),
          Arrays.stream(enums.get(i).getEnumConstants()).map(Enum::name).toList(),
          enums.get(i).getSimpleName());
  }

  // Catches settings at the edge of their range being rejected.
  @Test
  void edgeValuesAreAccepted() {
    Options o = Options.builder(0).minSupport(1).minSize(1).maxSize(1).count(1)
        .method(SurrogateMethod.PERMUTE).jitter(0).window(-1, Double.POSITIVE_INFINITY)
        .blockLength(Double.MIN_VALUE).threads(256).equiv(1).samples(1).alpha(0).seed(0)
        .maxPatterns(Long.MAX_VALUE).border(0, 0, 0).build();
    assertEquals(1, o.maxSize());
    assertEquals(-1, o.tStart());
  }

  // Catches the former names of settings no longer reaching the settings they name.
  @Test
  @SuppressWarnings("deprecation")
  void formerNamesSetTheSameSettings() {
    Options o = Options.builder(0.1).sigma(0.25).surrogates(7)
        .surrogateMethod(SurrogateMethod.KERNEL).build();
    assertEquals(Options.builder(0.1).jitter(0.25).count(7).method(SurrogateMethod.KERNEL).build(), o);
  }

  // Catches a null enum accepted by a setter (it would fail later, inside a mining call).
  @Test
  void nullChoicesFailAtTheSetter() {
    Options.Builder b = Options.builder(1);
    assertThrows(NullPointerException.class, () -> b.target(null));
    assertThrows(NullPointerException.class, () -> b.kind(null));
    assertThrows(NullPointerException.class, () -> b.search(null));
    assertThrows(NullPointerException.class, () -> b.method(null));
    assertThrows(NullPointerException.class, () -> b.density(null));
  }

  // Catches options that change when the caller's border array changes, a border getter that
  // hands out the internal array, and a setting that toBuilder forgets (every getter is compared).
  @Test
  void optionsAreImmutableAndToBuilderKeepsEverything() throws Exception {
    int[] border = {0, 0, 5};
    Options o = Options.builder(0.25).target(Target.MAXIMAL).kind(PatternKind.SEQUENCE)
        .minSupport(3).minSize(3).maxSize(7).border(border).search(Search.FILTER)
        .maxPatterns(99).count(17).method(SurrogateMethod.BLOCK_PERMUTE).density(Density.NORMAL)
        .jitter(0.5).window(1, 9).blockLength(2).seed(99).threads(3).equiv(7).samples(11)
        .alpha(0.5).build();
    border[2] = 1;
    assertArrayEquals(new int[] {0, 0, 5}, o.border());
    o.border()[2] = 1;
    assertArrayEquals(new int[] {0, 0, 5}, o.border());
    Options copy = o.toBuilder().build();
    assertEquals(o, copy);
    Options defaults = Options.builder(0.25).build();
    int differing = 0;
    for (Method m : Options.class.getDeclaredMethods()) {
      if (!Modifier.isPublic(m.getModifiers()) || Modifier.isStatic(m.getModifiers())
          || m.getParameterCount() > 0
          || m.getName().matches("toBuilder|toString|hashCode|jitterUsed"))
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
