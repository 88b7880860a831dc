package vandrel;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.Random;
import org.junit.jupiter.api.Test;
import vandrel.Significance.Found;
import vandrel.Significance.Settings;
import vandrel.Significance.SizeTest;
import vandrel.Significance.Verdict;

/** The significance test through the Java door: settings in, p-values, levels and patterns out. */
class SignificanceTest {
  static final int[] ASSEMBLY = {2, 5, 7};

  /** Ten trains of random events over 20 s, with trains 2, 5 and 7 firing together 12 times. */
  static double[][] data() {
    Random rng = new Random(21);
    List<List<Double>> t = new ArrayList<>();
    for (int i = 0; i < 10; i++) {
      List<Double> x = new ArrayList<>();
      for (int k = 0; k < 60; k++) x.add(rng.nextDouble() * 20);
      t.add(x);
    }
    for (int k = 0; k < 12; k++) {
      double at = 0.5 + k * 1.6;
      for (int i : ASSEMBLY) t.get(i).add(at + rng.nextDouble() * 0.001);
    }
    return t.stream().map(x -> x.stream().mapToDouble(Double::doubleValue).toArray())
        .toArray(double[][]::new);
  }

  // Dithered surrogates: unlike shifted ones they keep no part of the assembly aligned, so its
  // subpatterns are significant too and the reduction has something to remove.
  static final Options OPTIONS = Options.builder(0.002).minSupport(2).count(299).seed(4)
      .threads(4).method(SurrogateMethod.DITHER).jitter(0.01).build();

  // Catches p-values, exceed counts or levels that the door converts wrongly (a size paired with
  // another size's numbers, the histogram of the chance spectrum out of step with the test, the
  // correction reaching the engine as another one), and an injected assembly that is not kept.
  @Test
  void pValuesFollowTheSurrogatesAndTheCorrection() {
    double[][] t = data();
    for (Correction c : Correction.values()) {
      Significance.Result r = Significance.test(t, OPTIONS, Settings.defaults().withCorrection(c),
          null);
      long n = r.surrogates();
      assertEquals(299, n);
      assertEquals(4, r.seed());
      PatternSpectrum chance = r.chance();
      assertEquals(n, chance.surrogates());
      assertFalse(r.sizes().isEmpty());
      int m = r.sizes().size();
      for (SizeTest z : r.sizes()) {
        String what = c + " size " + z.size();
        if (z.maxSupport() > 0) {
          assertEquals(chance.exceed(z.size(), z.maxSupport()), z.exceed(), what);
          assertEquals((1.0 + z.exceed()) / (1.0 + n), z.pValue(), 1e-15, what);
        }
        if (c == Correction.BONFERRONI) assertEquals(0.05 / m, z.level(), 1e-15, what);
        assertEquals(z.pValue() <= z.level() || (c == Correction.BENJAMINI_HOCHBERG
            && z.rejected()), z.rejected(), what);
      }
      for (Found f : r.patterns()) {
        Pattern p = f.pattern();
        assertEquals((1.0 + chance.exceed(p.size(), p.support())) / (1.0 + n), f.pValue(), 1e-15,
            c + " " + p);
        assertTrue(f.pValue() <= f.level(), c + " " + p);
      }
      assertTrue(r.kept().stream().anyMatch(f -> Arrays.equals(f.pattern().items(), ASSEMBLY)),
          c + ": assembly not kept: " + r.patterns());
      assertEquals(r.spectrum().cells(), Vandrel.spectrum(t, OPTIONS).cells(), c.name());
    }
  }

  // Catches the reduction setting that is lost (subpatterns of the assembly kept, or patterns
  // removed without reduction), a reason that names the wrong pattern, and occurrences laid out
  // wrongly: every row holds one event of each item, in item order, within the window.
  @Test
  void reductionAndOccurrences() {
    double[][] t = data();
    Significance.Result plain = Significance.test(t, OPTIONS,
        Settings.defaults().withReduce(false).withOccurrences(true), null);
    assertTrue(plain.patterns().stream().allMatch(f -> f.verdict() == Verdict.KEPT));
    Significance.Result reduced = Significance.test(t, OPTIONS, Settings.defaults(), null);
    List<Found> ps = reduced.patterns();
    for (Found f : ps) {
      if (f.verdict() == Verdict.KEPT) {
        assertEquals(-1, f.by());
        continue;
      }
      Pattern by = ps.get(f.by()).pattern();
      boolean sub = by.within(f.pattern().items()), sup = f.pattern().within(by.items());
      assertTrue(f.verdict() == Verdict.EXPLAINED_BY_SUPERPATTERN ? sup
          : f.verdict() == Verdict.EXPLAINED_BY_SUBPATTERN ? sub : !by.equals(f.pattern()),
          f + " by " + by);
    }
    assertTrue(plain.patterns().size() > reduced.kept().size(), "nothing reduced");
    for (Found f : plain.patterns()) {
      int[] items = f.pattern().items();
      assertEquals(f.pattern().support(), f.occurrences().length, f.toString());
      for (double[] row : f.occurrences()) {
        assertEquals(items.length, row.length);
        for (int k = 0; k < items.length; k++) {
          double time = row[k];
          assertTrue(Arrays.stream(t[items[k]]).anyMatch(x -> x == time), f + ": " + time);
        }
        assertTrue(Arrays.stream(row).max().getAsDouble() - Arrays.stream(row).min().getAsDouble()
            <= 0.002, f + ": " + Arrays.toString(row));
      }
    }
    assertTrue(reduced.patterns().stream().allMatch(f -> f.occurrences() == null));
  }

  // Catches a chance spectrum made with other mining options that is accepted, an estimate
  // taken for one, a spectrum of the right options that gives another result than the test's
  // own run with the same seed, and too few surrogates that give a result instead of saying
  // how many are needed.
  @Test
  void chanceSpectraAreChecked() {
    double[][] t = data();
    PatternSpectrum chance = Vandrel.surrogateSpectrum(t, OPTIONS, null);
    Significance.Result own = Significance.test(t, OPTIONS);
    Significance.Result given = Significance.test(t, OPTIONS, chance, Settings.defaults());
    assertEquals(own.sizes(), given.sizes());
    assertEquals(own.patterns().stream().map(Found::pattern).toList(),
        given.patterns().stream().map(Found::pattern).toList());
    assertEquals(chance.cells(), own.chance().cells());

    Options other = OPTIONS.toBuilder().minSupport(3).build();
    assertEquals("the chance spectrum was made with other mining options (minSupport differs)",
        assertThrows(IllegalArgumentException.class,
            () -> Significance.test(t, other, chance, Settings.defaults())).getMessage());
    assertThrows(IllegalArgumentException.class, () -> Significance.test(t, OPTIONS,
        Vandrel.estimatedSpectrum(t, OPTIONS), Settings.defaults()));
    String few = assertThrows(IllegalArgumentException.class, () -> Significance.test(t,
        OPTIONS.toBuilder().count(5).build())).getMessage();
    assertTrue(few.matches(".*\\b\\d+ surrogates.*"), few);
    assertEquals("alpha must be a number above 0 and below 1", assertThrows(
        IllegalArgumentException.class,
        () -> Significance.test(t, OPTIONS, Settings.defaults().withLevel(1), null)).getMessage());
  }

  // Catches a drawn seed that is not returned, or with which the test does not repeat.
  @Test
  void aDrawnSeedRepeatsTheTest() {
    double[][] t = data();
    Significance.Result r = Significance.test(t, OPTIONS.toBuilder().seed(0).build());
    assertTrue(r.seed() > 0);
    assertEquals(r.seed(), r.options().seed());
    Significance.Result again = Significance.test(t, r.options());
    assertEquals(r.sizes(), again.sizes());
    assertArrayEquals(r.patterns().stream().mapToDouble(Found::pValue).toArray(),
        again.patterns().stream().mapToDouble(Found::pValue).toArray());
  }
}
