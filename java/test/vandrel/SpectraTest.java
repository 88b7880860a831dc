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

  // Catches surrogate or estimate settings passed to the wrong native argument (the doubles of
  // genpsp are easily swapped), a kind or target lost on the way, and a spectrum conversion that
  // drops or reorders cells: with fixed seeds the typed calls must give the natives' spectra.
  @Test
  void sameSpectraAsTheNatives() throws Exception {
    Random rng = new Random(41);
    for (int round = 0; round < 6; round++) {
      PatternKind kind = PatternKind.values()[round % 3];
      Target target = Target.values()[rng.nextInt(3)];
      SurrogateMethod method = SurrogateMethod.values()[1 + rng.nextInt(6)];
      Density dens = Density.values()[rng.nextInt(3)];
      double[][] trains = Reference.randomTrains(rng, 3 + rng.nextInt(3));
      double width = 0.25 + rng.nextInt(3) * 0.25, sigma = 0.5 + rng.nextInt(3);
      double beg = rng.nextBoolean() ? Double.NEGATIVE_INFINITY : 1, end = 18 + rng.nextInt(4);
      double delta = 2 + rng.nextInt(5), alpha = rng.nextBoolean() ? 0 : 0.5;
      int supp = 1 + rng.nextInt(2), cnt = 5 + rng.nextInt(20), seed = 1 + rng.nextInt(1000);
      int equiv = 1 + rng.nextInt(100), smpls = 1 + rng.nextInt(50);
      Options o = Options.builder(width).kind(kind).target(target).minSupport(supp).minSize(2)
          .surrogates(cnt).surrogateMethod(method).density(dens).sigma(sigma).window(beg, end)
          .blockLength(delta).seed(seed).threads(2).equiv(equiv).samples(smpls).alpha(alpha)
          .build();
      int jt = o.nativeTarget();
      String what = "round " + round + ": " + o + " " + method;
      assertEquals(
          cells(JNIVand.genpsp(trains, width, beg, end, sigma, delta, jt, supp, 2, 0, "#", 0,
              0, cnt, method.ordinal(), dens.ordinal(), seed, 2, null)),
          Vandrel.surrogateSpectrum(trains, o, null).cells(), what);
      assertEquals(
          cells(JNIVand.estpsp(trains, width, alpha, jt, supp, 2, 0, "#", equiv, smpls, seed)),
          Vandrel.estimatedSpectrum(trains, o).cells(), what);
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
    Options o = Options.builder(0.1).minSupport(1).surrogates(1000)
        .surrogateMethod(SurrogateMethod.DITHER).sigma(0.5).seed(5).threads(2).build();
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
    Options o = Options.builder(0.1).minSupport(1).surrogates(1000)
        .surrogateMethod(SurrogateMethod.UNIFORM).seed(5).threads(2).build();
    int[] calls = {0};
    RuntimeException e = assertThrows(RuntimeException.class,
        () -> Vandrel.surrogateSpectrum(busyTrains(), o, (d, total) -> {
          calls[0]++;
          throw boom;
        }));
    assertSame(boom, e);
    assertEquals(1, calls[0]);
  }

  // Catches an abort of a surrogate run that comes back as a partial spectrum, a checked
  // exception or lack of memory, or that leaves the flag raised.
  @Test
  void abortStopsASurrogateRun() {
    Options o = Options.builder(0.1).minSupport(1).surrogates(1_000_000)
        .surrogateMethod(SurrogateMethod.UNIFORM).seed(5).threads(2).build();
    int[] first = {0};
    assertThrows(AbortedException.class, () -> Vandrel.surrogateSpectrum(busyTrains(), o,
        (done, total) -> {
          if (first[0]++ == 0) Vandrel.abort();
        }));
    assertTrue(Thread.interrupted());
    assertFalse(Vandrel.surrogateSpectrum(busyTrains(), o.toBuilder().surrogates(3).build(), null)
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
  // must draw most of its items from one assembly (an assembly, part of one, or one with a few
  // background events that coincided with it); the thousands of patterns that hold at most one
  // item of each assembly must all be dropped. Checked against surrogates and the estimate.
  @Test
  void significanceOnTheExampleData() throws IOException {
    Example ex = Example.read();
    Options o = Options.builder(0.003).target(Target.CLOSED).minSupport(2).minSize(2)
        .surrogates(100).surrogateMethod(SurrogateMethod.DITHER).sigma(0.02).seed(11)
        .threads(4).build();
    List<Pattern> pats = Vandrel.mine(ex.trains(), o);
    long background = pats.stream().filter(p -> ex.overlap(p) <= 1).count();
    assertTrue(background > 1000, "few background patterns: " + background);
    for (PatternSpectrum chance : List.of(Vandrel.surrogateSpectrum(ex.trains(), o, null),
        Vandrel.estimatedSpectrum(ex.trains(), o))) {
      for (Correction c : Correction.values()) {
        List<Pattern> kept = Significance.significant(pats, chance, 0.05, c);
        for (int[] a : ex.assemblies())
          assertTrue(kept.stream().anyMatch(p -> Arrays.equals(p.items(), a)),
              c + ": assembly " + Arrays.toString(a) + " dropped");
        for (Pattern p : kept)
          assertTrue(2 * ex.overlap(p) > p.size(), c + ": chance pattern kept: " + p);
      }
    }
  }
}
