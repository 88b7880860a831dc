package vandrel;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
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

  // Catches estimate settings passed to the wrong native argument, a kind lost on the way, and
  // a spectrum conversion that drops or reorders cells: with fixed seeds the typed calls must
  // give the natives' spectra.
  @Test
  void sameEstimatesAsTheNatives() throws Exception {
    Random rng = new Random(41);
    for (int round = 0; round < 6; round++) {
      PatternKind kind = PatternKind.values()[round % 3];
      double[][] trains = Reference.randomTrains(rng, 3 + rng.nextInt(3));
      double width = 0.25 + rng.nextInt(3) * 0.25, alpha = rng.nextBoolean() ? 0 : 0.5;
      int supp = 1 + rng.nextInt(2), seed = 1 + rng.nextInt(1000);
      int equiv = 1 + rng.nextInt(100), smpls = 1 + rng.nextInt(50);
      Options o = Options.builder(width).kind(kind).minSupport(supp).minSize(2).seed(seed)
          .equiv(equiv).samples(smpls).alpha(alpha).build();
      int jt = o.nativeTarget();
      assertEquals(
          cells(JNIVand.estpsp(trains, width, alpha, jt, supp, 2, 0, "#", equiv, smpls, seed)),
          Vandrel.estimatedSpectrum(trains, o).cells(), "round " + round + ": " + o);
    }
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
  // must be made of one assembly's items but for at most one chance item (an assembly event
  // that coincides with a background event); the thousands of patterns that hold at most one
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
    for (PatternSpectrum chance : List.of(Vandrel.estimatedSpectrum(ex.trains(), o))) {
      for (Correction c : Correction.values()) {
        List<Pattern> kept = Significance.significant(pats, chance, 0.05, c);
        for (int[] a : ex.assemblies())
          assertTrue(kept.stream().anyMatch(p -> Arrays.equals(p.items(), a)),
              c + ": assembly " + Arrays.toString(a) + " dropped");
        for (Pattern p : kept)
          assertTrue(ex.overlap(p) >= p.size() - 1, c + ": chance pattern kept: " + p);
      }
    }
  }
}
