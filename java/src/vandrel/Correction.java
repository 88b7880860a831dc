package vandrel;

/** How the significance test corrects for testing many pattern signatures at once. */
public enum Correction {
  /**
   * Bonferroni: a signature's bound is multiplied by the number of signatures tested. Controls
   * the probability of keeping any chance signature at all.
   */
  BONFERRONI,
  /**
   * Benjamini-Hochberg: the bounds, in ascending order, are multiplied by m / rank (m signatures
   * tested) and made monotone from the largest down. Controls the expected share of chance
   * signatures among those kept; keeps more than {@link #BONFERRONI}.
   */
  BENJAMINI_HOCHBERG
}
