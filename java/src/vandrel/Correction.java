package vandrel;

/**
 * How the significance test combines its tests of the pattern sizes. Every size is one test:
 * its statistic is the largest support of a pattern of that size, so all supports and patterns
 * of a size are covered by the test of that size, and the correction runs over the sizes tested
 * only. The order is the engine's.
 */
public enum Correction {
  /**
   * Holm's step-down: the sizes by ascending p-value, the one of rank r (from 1) tested at
   * level / (m - r + 1) until the first that fails. Controls the probability of any false
   * pattern at the level, and rejects at least what {@link #BONFERRONI} does. The default.
   */
  HOLM,
  /** Bonferroni: every one of the m sizes tested at level / m. */
  BONFERRONI,
  /**
   * Benjamini-Hochberg: with k the largest rank whose p-value is at most k level / m, the sizes
   * of ranks 1 to k are rejected. Controls the expected share of false sizes among the rejected
   * ones, not the probability of any false pattern.
   */
  BENJAMINI_HOCHBERG
}
