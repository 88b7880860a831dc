package vandrel;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.Random;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.Test;

/** The typed API against the natives it wraps, and its way of reporting an abort. */
class TypedApiTest {
  @AfterEach
  void clearFlags() {
    JNIVand.abort(0);
    Thread.interrupted();
  }

  // Catches a wrong translation of the options into the engine's settings (target, kind,
  // search variant, size limits, border), items of a set left in search order or of an ordered
  // pattern re-sorted, lost or duplicated patterns, a result list not in its documented order,
  // and a spectrum that is not the natives' spectrum of the same patterns: the typed API goes
  // through the engine's front door, the natives through their own adapter, to the same miner.
  @Test
  void sameResultsAsTheNatives() throws Exception {
    Random rng = new Random(14);
    int multi = 0;
    for (int round = 0; round < 40; round++) {
      PatternKind kind = PatternKind.values()[round % 3];
      Target target = Target.values()[(round / 3) % 3];
      int n = 2 + rng.nextInt(kind == PatternKind.SET ? 6 : 3);
      double[][] trains = Reference.randomTrains(rng, n);
      double width = rng.nextInt(4) * 0.25;
      int supp = 1 + rng.nextInt(3), zmin = 1 + rng.nextInt(2);
      int zmax = rng.nextBoolean() ? Integer.MAX_VALUE : zmin + rng.nextInt(3);
      int[] border = rng.nextInt(3) == 0 ? new int[] {0, 0, 2 + rng.nextInt(3)} : null;
      Search search = Search.values()[rng.nextInt(4)];
      boolean prune = rng.nextBoolean(), resort = rng.nextBoolean();
      boolean full = rng.nextBoolean(), sorted = rng.nextBoolean();
      Options o =
          Options.builder(width).kind(kind).target(target).minSupport(supp).minSize(zmin)
              .maxSize(zmax).border(border).search(search).build();

      int jt = (target == Target.ALL ? JNIVand.ALL : target == Target.CLOSED ? JNIVand.CLOSED
          : JNIVand.MAXIMAL) | (kind == PatternKind.SET ? 0 : kind == PatternKind.PERMUTATION
          ? JNIVand.PERMUTATIONS : JNIVand.SEQUENCES);
      int mode = (prune ? 0 : JNIVand.NO_PERFECT) | (resort ? 0 : JNIVand.NO_RESORT)
          | (full ? JNIVand.FULL_REPOSITORY : 0) | (sorted ? JNIVand.SORTED_FILTER : 0);
      int algo = switch (search) {
        case AUTO -> JNIVand.AUTO;
        case BASIC -> JNIVand.BASIC;
        case FILTER -> JNIVand.FILTER;
        case REPOSITORY -> JNIVand.REPOSITORY;
      };
      String what = "round " + round + ": " + o;
      Object raw = JNIVand.vandrel(trains, width, jt, supp, zmin, zmax, "", algo, mode, border);
      List<String> want = kind == PatternKind.SET ? Reference.patterns(raw) : Reference.ordered(raw);
      if (want.stream().anyMatch(p -> p.contains(","))) multi++;

      PatternList got = Vandrel.mine(trains, o);
      assertFalse(got.truncated(), what);
      List<String> lines = new ArrayList<>();
      for (Pattern p : got) {
        assertEquals(kind, p.kind(), what);
        if (kind == PatternKind.SET) {
          int[] s = p.items().clone();
          Arrays.sort(s);
          assertTrue(Arrays.equals(s, p.items()), what + ": set not ascending " + p);
        }
        lines.add(Arrays.toString(p.items()) + ":" + p.support());
      }
      for (int i = 1; i < got.size(); i++) {
        Pattern a = got.get(i - 1), b = got.get(i);
        int c = a.size() != b.size() ? Integer.compare(a.size(), b.size())
            : Arrays.compare(a.items(), b.items());
        assertTrue(c < 0 || (c == 0 && a.support() <= b.support()), what + ": order " + a + " " + b);
      }
      lines.sort(null);
      assertEquals(want, lines, what);

      Object[] psp = (Object[])
          JNIVand.vandrel(trains, width, jt, supp, zmin, zmax, "#", algo, mode, border);
      List<PatternSpectrum.Cell> cells = new ArrayList<>();
      int[] zs = (int[]) psp[0], cs = (int[]) psp[1];
      double[] vs = (double[]) psp[2];
      for (int i = 0; i < zs.length; i++) cells.add(new PatternSpectrum.Cell(zs[i], cs[i], vs[i]));
      PatternSpectrum spec = Vandrel.spectrum(trains, o);
      assertEquals(cells, spec.cells(), what);
      double total = 0;
      for (PatternSpectrum.Cell c : spec) total += c.count();
      assertEquals(got.size(), total, what);
    }
    assertTrue(multi >= 12, "the random data rarely hold patterns: " + multi);
  }

  // Catches an abort surfacing as a checked exception or a lack of memory, an abort that loses
  // the thread's interruption, and a flag that stays raised for the next call.
  @Test
  void abortIsUncheckedAndInterrupts() {
    double[][] trains = {{1, 2, 3}, {1, 2, 4}};
    Options o = Options.builder(0).build();
    List<Pattern> want = Vandrel.mine(trains, o);
    for (Runnable call : List.<Runnable>of(
        () -> Vandrel.mine(trains, o), () -> Vandrel.spectrum(trains, o))) {
      Vandrel.abort();
      AbortedException e = assertThrows(AbortedException.class, call::run);
      assertEquals("user abort", e.getMessage());
      assertTrue(e.getCause() instanceof InterruptedException);
      assertTrue(Thread.interrupted(), "the interrupt status is not set");
      assertEquals(want, Vandrel.mine(trains, o));
    }
    Vandrel.abort();
    Vandrel.clearAbort();
    assertEquals(want, Vandrel.mine(trains, o));
  }

  // Catches an abort from another thread that is not passed on to a running typed call.
  @Test
  void abortFromAnotherThreadStopsATypedCall() throws Exception {
    // 60 trains, each at 50 of 100 time points: about 2^30 patterns at every point, with
    // supports too varied for any shortcut over perfect extensions
    Random rng = new Random(6);
    double[][] t = new double[60][];
    for (int i = 0; i < t.length; i++)
      t[i] = rng.ints(0, 100).distinct().limit(50).asDoubleStream().toArray();
    Options endless = Options.builder(0).target(Target.ALL).minSupport(1).minSize(1).build();
    Thread me = Thread.currentThread();
    Thread aborter = new Thread(() -> {
      ChildMain.awaitCpu(me, 300);
      Vandrel.abort();
    });
    aborter.start();
    assertThrows(AbortedException.class, () -> Vandrel.spectrum(t, endless));
    aborter.join();
    assertTrue(Thread.interrupted());
  }

  // Catches bad data that is accepted (a time that is not finite breaks the search), or
  // reported without naming the train and the time, in every typed call.
  @Test
  void badTrainsFailInEveryCall() {
    Options o = Options.builder(0.5).count(2).seed(3).build();
    List<java.util.function.Function<double[][], Object>> calls = List.of(
        t -> Vandrel.mine(t, o), t -> Vandrel.spectrum(t, o),
        t -> Vandrel.surrogateSpectrum(t, o, null), t -> Vandrel.estimatedSpectrum(t, o));
    for (var call : calls) {
      assertEquals("trains",
          assertThrows(NullPointerException.class, () -> call.apply(null)).getMessage());
      assertEquals("trains[1]", assertThrows(NullPointerException.class,
          () -> call.apply(new double[][] {{1}, null})).getMessage());
      assertEquals("train 1, time 2: inf is not a finite number",
          assertThrows(IllegalArgumentException.class, () -> call.apply(
              new double[][] {{1}, {1, 2, Double.POSITIVE_INFINITY}})).getMessage());
    }
  }

  // Catches a bound on patterns that is ignored, returns more or other patterns than the
  // search found first, or is not flagged (and a list flagged although nothing was cut).
  @Test
  void boundOnPatternsIsFlagged() {
    double[][] t = new double[8][];
    for (int i = 0; i < t.length; i++) t[i] = new double[] {1, 2, 3};
    Options all = Options.builder(0).target(Target.ALL).minSize(1).build(); // 255 patterns
    PatternList full = Vandrel.mine(t, all);
    assertEquals(255, full.size());
    assertFalse(full.truncated());
    for (long bound : new long[] {1, 10, 254, 255, 256}) {
      PatternList got = Vandrel.mine(t, all.toBuilder().maxPatterns(bound).build());
      assertEquals(Math.min(bound, 255), got.size(), "bound " + bound);
      assertEquals(bound < 255, got.truncated(), "bound " + bound);
      assertTrue(full.containsAll(got), "bound " + bound);
    }
  }
}
