package vandrel;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;

import java.util.List;
import org.junit.jupiter.api.Test;
import vandrel.PatternSpectrum.Cell;

/** The significance filter on hand-made spectra whose bounds are worked out by hand. */
class SignificanceTest {
  static Pattern set(int support, int... items) {
    return new Pattern(items, support, PatternKind.SET);
  }

  // Chance: size 2 supports 3, 4, 5 with 4, 1/2, 1/64 patterns; size 3 support 2 and 3 with
  // 3/2 and 1/512. Bounds of the tested signatures (tail sums, at most 1):
  //   (2,3) 1   (2,4) 1/2 + 1/64 = 0.515625   (2,5) 1/64   (2,6) 0   (3,3) 1/512   (4,2) 0
  // m = 6. Bonferroni: 1, 1, 6/64 = 0.09375, 0, 6/512 = 0.01171875, 0.
  // Benjamini-Hochberg, ranks by bound (ties in any order): 0, 0, 1/512 (rank 3), 1/64 (4),
  // 0.515625 (5), 1 (6): 6/512/3 = 0.00390625, 6/64/4 = 0.0234375, 6 * 0.515625 / 5 = 0.61875, 1.
  static final PatternSpectrum CHANCE = PatternSpectrum.of(List.of(
      new Cell(2, 3, 4), new Cell(2, 4, 0.5), new Cell(2, 5, 1.0 / 64),
      new Cell(3, 2, 1.5), new Cell(3, 3, 1.0 / 512)));
  static final Pattern P23 = set(3, 0, 1), P23B = set(3, 5, 6), P24 = set(4, 6, 7);
  static final Pattern P25 = set(5, 2, 3), P26 = set(6, 4, 5);
  static final Pattern P33 = set(3, 0, 1, 2), P33B = set(3, 1, 2, 3), P42 = set(2, 0, 1, 2, 3);
  static final List<Pattern> DATA = List.of(P23, P25, P33, P24, P42, P23B, P26, P33B);

  // Catches a bound that is not the tail sum (single cell, or summed across sizes), a wrong
  // number of signatures (patterns counted instead), a missing cap at 1, and a Benjamini-Hochberg
  // adjustment without its step-up minimum.
  @Test
  void boundsAndAdjustments() {
    double[][] want = { // size, support, patterns, bound, Bonferroni, Benjamini-Hochberg
      {2, 3, 2, 1, 1, 1},
      {2, 4, 1, 0.515625, 1, 0.61875},
      {2, 5, 1, 1.0 / 64, 0.09375, 0.0234375},
      {2, 6, 1, 0, 0, 0},
      {3, 3, 2, 1.0 / 512, 0.01171875, 0.00390625},
      {4, 2, 1, 0, 0, 0},
    };
    List<Significance.Signature> bon = Significance.signatures(DATA, CHANCE, Correction.BONFERRONI);
    List<Significance.Signature> bh =
        Significance.signatures(DATA, CHANCE, Correction.BENJAMINI_HOCHBERG);
    assertEquals(want.length, bon.size());
    for (int i = 0; i < want.length; i++) {
      double[] w = want[i];
      Significance.Signature b = bon.get(i), h = bh.get(i);
      String what = "signature " + w[0] + "/" + w[1];
      assertEquals(List.of((int) w[0], (int) w[1], (int) w[2]),
          List.of(b.size(), b.support(), b.patterns()), what);
      assertEquals(w[3], b.bound(), 1e-15, what);
      assertEquals(w[4], b.adjusted(), 1e-15, what);
      assertEquals(w[3], h.bound(), 1e-15, what);
      assertEquals(w[5], h.adjusted(), 1e-15, what);
    }
  }

  // Catches patterns kept against the wrong threshold or correction, patterns of one signature
  // kept or dropped apart, and a result that loses the input order.
  @Test
  void keptPatternsByLevelAndCorrection() {
    Object[][] cases = { // level, correction, kept
      {0.05, Correction.BONFERRONI, List.of(P33, P42, P26, P33B)},
      {0.05, Correction.BENJAMINI_HOCHBERG, List.of(P25, P33, P42, P26, P33B)},
      {0.09375, Correction.BONFERRONI, List.of(P33, P42, P26, P33B)}, // not below: dropped
      {Math.nextUp(0.09375), Correction.BONFERRONI, List.of(P25, P33, P42, P26, P33B)},
      {0.001, Correction.BENJAMINI_HOCHBERG, List.of(P42, P26)},
      {1.0, Correction.BENJAMINI_HOCHBERG, List.of(P25, P33, P24, P42, P26, P33B)},
    };
    for (Object[] c : cases)
      assertEquals(c[2], Significance.significant(DATA, CHANCE, (Double) c[0], (Correction) c[1]),
          c[0] + " " + c[1]);
    assertEquals(Significance.significant(DATA, CHANCE, 0.05, Correction.BONFERRONI),
        Significance.significant(DATA, CHANCE, 0.05));
  }

  // Catches the step-up rule missing from Benjamini-Hochberg: bounds 1/4 and 3/10 with m = 2
  // give raw ratios 1/2 and 3/10; the smaller bound must take the later 3/10, so at level 0.4
  // both are kept (without the running minimum the first would be dropped).
  @Test
  void hochbergStepUp() {
    PatternSpectrum chance =
        PatternSpectrum.of(List.of(new Cell(2, 7, 0.25), new Cell(3, 5, 0.3)));
    List<Pattern> data = List.of(set(7, 0, 1), set(5, 0, 1, 2));
    assertEquals(data, Significance.significant(data, chance, 0.4, Correction.BENJAMINI_HOCHBERG));
    assertEquals(List.of(), Significance.significant(data, chance, 0.4, Correction.BONFERRONI));
  }

  // Catches a level outside (0, 1] accepted, and a crash on no patterns at all.
  @Test
  void levelRangeAndEmptyInput() {
    for (double level : new double[] {0, -0.1, 1.5, Double.NaN})
      assertThrows(IllegalArgumentException.class,
          () -> Significance.significant(DATA, CHANCE, level));
    assertEquals(List.of(), Significance.significant(List.of(), CHANCE, 0.05));
    assertEquals(DATA, Significance.significant(DATA, PatternSpectrum.empty(), 0.05));
  }
}
