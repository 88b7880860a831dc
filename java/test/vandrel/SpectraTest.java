package vandrel;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertSame;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.Random;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.Test;

/** Surrogate and estimated spectra through the typed API, progress, and significance on data. */
class SpectraTest {
  @AfterEach
  void clearFlags() {
    JNIVand.abort(0);
    Thread.interrupted();
  }

  static List<PatternSpectrum.Cell> cells(Object nativeResult) {
    Object[] r = (Object[]) nativeResult;
    int[] zs = (int[]) r[0], cs = (int[]) r[1];
    double[] vs = (double[]) r[2];
    List<PatternSpectrum.Cell> out = new ArrayList<>();
    for (int i = 0; i < zs.length; i++) out.add(new PatternSpectrum.Cell(zs[i], cs[i], vs[i]));
    return out;
  }

  // Catches settings that reach the engine differently through the typed API than through
  // the natives (window, kind, target, support, estimate settings and seed) and a spectrum
  // conversion that drops, reorders or rescales cells: the identity "surrogate" (the data in
  // the window, mined once) and seeded estimates must equal the natives' results.
  @Test
  void identityAndEstimateAsTheNatives() throws Exception {
    Random rng = new Random(41);
    for (int round = 0; round < 6; round++) {
      PatternKind kind = PatternKind.values()[round % 3];
      Target target = Target.values()[rng.nextInt(3)];
      double[][] trains = Reference.randomTrains(rng, 3 + rng.nextInt(3));
      double width = 0.25 + rng.nextInt(3) * 0.25;
      double beg = rng.nextBoolean() ? Double.NEGATIVE_INFINITY : 1, end = 18 + rng.nextInt(4);
      double alpha = rng.nextBoolean() ? 0 : 0.5;
      int supp = 1 + rng.nextInt(2), seed = 1 + rng.nextInt(1000);
      int equiv = 1 + rng.nextInt(100), smpls = 1 + rng.nextInt(50);
      Options o = Options.builder(width).kind(kind).target(target).minSupport(supp).minSize(2)
          .count(7).method(SurrogateMethod.IDENTITY).window(beg, end).seed(seed).threads(2)
          .equiv(equiv).samples(smpls).alpha(alpha).build();
      int jt = target.code | kind.code;
      String what = "round " + round + ": " + o;
      PatternSpectrum identity = Vandrel.surrogateSpectrum(trains, o, null);
      assertEquals(
          cells(JNIVand.genpsp(trains, width, beg, end, 0, 1, jt, supp, 2, 0, "#", 0, 0, 7, 0, 0,
              seed, 2, null)),
          identity.cells(), what);
      assertEquals(7, identity.surrogates(), what);
      PatternSpectrum est = Vandrel.estimatedSpectrum(trains, o);
      assertEquals(
          cells(JNIVand.estpsp(trains, width, alpha, jt, supp, 2, 0, "#", equiv, smpls, seed)),
          est.cells(), what);
      assertEquals(seed, est.seed(), what);
    }
  }

  // Catches a seeded surrogate spectrum that depends on the number of threads or the search
  // variant (draws shared between threads, or following the search's renumbered trains), a
  // drawn seed that is not returned or does not give the same spectrum again, and settings
  // that the result does not carry.
  @Test
  void aSeedFixesTheSurrogateSpectrum() {
    double[][] t = Reference.randomTrains(new Random(8), 6);
    for (SurrogateMethod m : List.of(SurrogateMethod.DITHER, SurrogateMethod.UNIFORM,
        SurrogateMethod.SHIFT, SurrogateMethod.PERMUTE)) {
      Options o = Options.builder(0.5).minSupport(1).count(24).method(m).jitter(1).seed(77)
          .build();
      PatternSpectrum want = Vandrel.surrogateSpectrum(t, o.toBuilder().threads(1).build(), null);
      assertFalse(want.isEmpty(), m.name());
      assertEquals(24, want.surrogates());
      assertEquals(77, want.seed());
      for (int threads : new int[] {3, 8})
        for (Search search : Search.values()) {
          Options other = o.toBuilder().threads(threads).search(search).build();
          PatternSpectrum got = Vandrel.surrogateSpectrum(t, other, null);
          String what = m + " threads " + threads + " " + search;
          assertEquals(want.cells(), got.cells(), what);
          assertEquals(want.maxSupports(), got.maxSupports(), what);
          assertEquals(other, got.options(), what);
        }
      PatternSpectrum drawn = Vandrel.surrogateSpectrum(t, o.toBuilder().seed(0).build(), null);
      assertTrue(drawn.seed() > 0, m.name());
      assertEquals(drawn.seed(), drawn.options().seed(), m.name());
      PatternSpectrum again = Vandrel.surrogateSpectrum(t, drawn.options(), null);
      assertEquals(drawn.cells(), again.cells(), m.name());
    }
  }

  // Catches a histogram of largest supports that does not follow the surrogate's patterns: for
  // one surrogate, every size with patterns has one row, at the largest support of that size,
  // and exceed counts it for supports up to that one only.
  @Test
  void largestSupportsFollowTheSurrogates() {
    double[][] t = Reference.randomTrains(new Random(5), 7);
    for (long seed = 1; seed <= 12; seed++) {
      Options o = Options.builder(0.5).target(Target.ALL).minSupport(1).minSize(1).count(1)
          .jitter(0.8).seed(seed).build();
      PatternSpectrum s = Vandrel.surrogateSpectrum(t, o, null);
      java.util.Map<Integer, Integer> largest = new java.util.TreeMap<>();
      for (PatternSpectrum.Cell c : s) largest.merge(c.size(), c.support(), Math::max);
      List<PatternSpectrum.MaxSupport> want = new ArrayList<>();
      largest.forEach((z, m) -> want.add(new PatternSpectrum.MaxSupport(z, m, 1)));
      assertEquals(want, s.maxSupports(), "seed " + seed);
      largest.forEach((z, m) -> {
        assertEquals(1, s.exceed(z, m));
        assertEquals(0, s.exceed(z, m + 1));
      });
    }
  }

  /** Trains that take some time to mine per surrogate: all sets of 12 trains at 40 events. */
  static double[][] busyTrains() {
    Random rng = new Random(3);
    double[][] t = new double[12][40];
    for (double[] x : t) for (int j = 0; j < x.length; j++) x[j] = rng.nextInt(200) * 0.05;
    return t;
  }

  // Catches progress that is lost (never reaches the listener), runs backwards, overshoots the
  // total, arrives after the call has returned, or is not completed by a final call.
  @Test
  void listenerSeesIncreasingProgress() {
    double[][] t = busyTrains();
    Options o = Options.builder(0.1).minSupport(1).count(1000)
        .method(SurrogateMethod.DITHER).jitter(0.5).seed(5).threads(2).build();
    List<int[]> seen = new ArrayList<>();
    boolean[] returned = {false};
    PatternSpectrum s = Vandrel.surrogateSpectrum(t, o, (done, total) -> {
      if (returned[0]) throw new AssertionError("listener called after the call returned");
      synchronized (seen) {
        seen.add(new int[] {done, total});
      }
    });
    returned[0] = true;
    assertFalse(s.isEmpty());
    assertTrue(seen.size() >= 2, "no progress before the end: " + seen.size() + " calls");
    for (int i = 0; i < seen.size(); i++) {
      assertEquals(1000, seen.get(i)[1]);
      if (i > 0) assertTrue(seen.get(i)[0] > seen.get(i - 1)[0], "progress went backwards");
    }
    assertEquals(1000, seen.get(seen.size() - 1)[0]);
  }

  // Catches a listener failure that is swallowed, or one that leaves the run half done.
  @Test
  void listenerFailureIsThrownAfterTheRun() {
    RuntimeException boom = new RuntimeException("boom");
    Options o = Options.builder(0.1).minSupport(1).count(1000)
        .method(SurrogateMethod.UNIFORM).seed(5).threads(2).build();
    int[] calls = {0};
    RuntimeException e = assertThrows(RuntimeException.class,
        () -> Vandrel.surrogateSpectrum(busyTrains(), o, (d, total) -> {
          calls[0]++;
          throw boom;
        }));
    assertSame(boom, e);
    assertEquals(1, calls[0]);
  }

  // Catches an abort of a surrogate run that comes back as a checked exception or lack of
  // memory, that loses the surrogates completed (the exception carries their spectrum, with
  // their number), or that leaves the flag raised.
  @Test
  void abortStopsASurrogateRun() {
    Options o = Options.builder(0.1).minSupport(1).count(1_000_000)
        .method(SurrogateMethod.UNIFORM).seed(5).threads(2).build();
    int[] calls = {0};
    AbortedException e = assertThrows(AbortedException.class,
        () -> Vandrel.surrogateSpectrum(busyTrains(), o, (done, total) -> {
          if (calls[0]++ == 3) Vandrel.abort();
        }));
    assertTrue(Thread.interrupted());
    PatternSpectrum partial = e.partial();
    assertTrue(partial != null && partial.surrogates() > 0
        && partial.surrogates() < 1_000_000, "partial " + (partial == null ? null : partial.surrogates()));
    assertFalse(partial.isEmpty());
    assertFalse(Vandrel.surrogateSpectrum(busyTrains(), o.toBuilder().count(3).build(), null)
        .isEmpty());
  }

  // Catches an abort requested before an estimate that is lost, or reported as a checked
  // exception, or that stays raised for the next estimate.
  @Test
  void abortIsReportedAfterAnEstimate() {
    double[][] t = Reference.randomTrains(new Random(2), 5);
    Options o = Options.builder(0.5).minSupport(1).build();
    Vandrel.abort();
    assertThrows(AbortedException.class, () -> Vandrel.estimatedSpectrum(t, o));
    assertTrue(Thread.interrupted());
    assertFalse(Vandrel.estimatedSpectrum(t, o).isEmpty());
  }

  /** The bundled example data: trains and the injected assemblies named in its comments. */
  record Example(double[][] trains, List<int[]> assemblies) {
    static Example read() throws IOException {
      Path file = Path.of(System.getProperty("vandrel.examples", "examples"), "assemblies.txt");
      List<double[]> trains = new ArrayList<>();
      List<int[]> assemblies = new ArrayList<>();
      for (String line : Files.readAllLines(file)) {
        String s = line.strip();
        if (s.startsWith("# assembly "))
          assemblies.add(Arrays.stream(s.substring(11).split(" support ")[0].trim().split(" +"))
              .mapToInt(Integer::parseInt).toArray());
        else if (!s.startsWith("#"))
          trains.add(s.isEmpty() ? new double[0]
              : Arrays.stream(s.split(" +")).mapToDouble(Double::parseDouble).toArray());
      }
      return new Example(trains.toArray(new double[0][]), assemblies);
    }

    /** The largest number of items the pattern shares with one injected assembly. */
    int overlap(Pattern p) {
      int best = 0;
      for (int[] a : assemblies) {
        int k = 0;
        for (int item : p.items()) for (int x : a) if (x == item) k++;
        best = Math.max(best, k);
      }
      return best;
    }
  }

  // Catches a significance test that drops the injected assemblies or keeps the background's
  // chance patterns: on the example data every assembly must be kept, and every kept pattern
  // must draw most of its items from one assembly; the thousands of patterns that hold at most
  // one item of each assembly must all be dropped, whatever the correction.
  @Test
  void significanceOnTheExampleData() throws IOException {
    Example ex = Example.read();
    Options o = Options.builder(0.003).minSupport(2).count(300).seed(11).build();
    List<Pattern> pats = Vandrel.mine(ex.trains(), o);
    long background = pats.stream().filter(p -> ex.overlap(p) <= 1).count();
    assertTrue(background > 1000, "few background patterns: " + background);
    for (Correction c : Correction.values()) {
      List<Pattern> kept = Significance.test(ex.trains(), o,
          Significance.Settings.defaults().withCorrection(c), null).kept().stream()
          .map(Significance.Found::pattern).toList();
      for (int[] a : ex.assemblies())
        assertTrue(kept.stream().anyMatch(p -> Arrays.equals(p.items(), a)),
            c + ": assembly " + Arrays.toString(a) + " dropped: " + kept);
      for (Pattern p : kept)
        assertTrue(2 * ex.overlap(p) > p.size(), c + ": chance pattern kept: " + p);
    }
  }
}
