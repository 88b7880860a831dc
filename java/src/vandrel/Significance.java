package vandrel;

import java.util.ArrayList;
import java.util.Collection;
import java.util.List;
import java.util.Objects;
import java.util.TreeMap;

/**
 * Which mined patterns chance does not explain: the test of pattern signatures against a
 * spectrum of chance patterns (a surrogate spectrum from {@link Vandrel#surrogateSpectrum} or an
 * estimated one from {@link Vandrel#estimatedSpectrum}, made with the same mining options as the
 * patterns).
 *
 * <p>A pattern's signature is its (size z, support c). In an averaged spectrum of chance
 * patterns, the count of patterns of size z with support at least c, summed over the cells (z,
 * c') with c' &gt;= c, is the expected number of such patterns in one chance data set. The
 * probability that a chance data set shows at least one of them is at most that expectation
 * (Markov's inequality), so
 *
 * <pre>  bound(z, c) = min(1, sum over c' &gt;= c of count(z, c'))</pre>
 *
 * <p>bounds the p-value of the signature. With m the number of distinct signatures among the
 * patterns tested, the bound is corrected for testing m signatures: by {@link
 * Correction#BONFERRONI} (the default) adjusted = min(1, m &middot; bound); by {@link
 * Correction#BENJAMINI_HOCHBERG}, with the bounds in ascending order p(1) &lt;= ... &lt;= p(m),
 * adjusted(k) = min over j &gt;= k of min(1, m &middot; p(j) / j). A pattern is kept when the
 * adjusted bound of its signature is below the level (strictly). A signature that no chance data
 * set showed has bound 0 and is always kept, so the spectrum must come from enough surrogates
 * (or a fine enough estimate) to resolve the level: with n surrogates, the smallest nonzero
 * bound is 1 / n.
 */
public final class Significance {
  private Significance() {}

  /**
   * The test of one signature.
   *
   * @param size the pattern size z
   * @param support the pattern support c
   * @param patterns how many of the tested patterns have this signature
   * @param bound the bound of the p-value, before the correction
   * @param adjusted the bound after the correction for the number of signatures tested
   */
  public record Signature(int size, int support, int patterns, double bound, double adjusted) {
    /**
     * Tells whether chance does not explain this signature at a level.
     *
     * @param level the significance level
     * @return whether the adjusted bound is below the level
     */
    public boolean significant(double level) {
      return adjusted < level;
    }
  }

  /**
   * Returns the bound of the p-value of a signature: the expected number of chance patterns of
   * this size with at least this support, at most 1.
   *
   * @param chance the spectrum of chance patterns
   * @param size the pattern size
   * @param support the pattern support
   * @return min(1, {@code chance.countAtLeast(size, support)})
   */
  public static double bound(PatternSpectrum chance, int size, int support) {
    return Math.min(1.0, chance.countAtLeast(size, support));
  }

  /**
   * Tests the distinct signatures of patterns against a spectrum of chance patterns.
   *
   * @param patterns the mined patterns
   * @param chance the spectrum of chance patterns, made with the same mining options
   * @param correction the correction for the number of signatures tested
   * @return one entry per distinct signature, ordered by size and then support
   */
  public static List<Signature> signatures(
      Collection<Pattern> patterns, PatternSpectrum chance, Correction correction) {
    Objects.requireNonNull(chance, "chance");
    Objects.requireNonNull(correction, "correction");
    TreeMap<Long, Integer> counts = new TreeMap<>(); // signature (size, support) -> patterns
    for (Pattern p : patterns) counts.merge(key(p.size(), p.support()), 1, Integer::sum);
    int m = counts.size();
    int[] sizes = new int[m], supps = new int[m], pats = new int[m];
    double[] bounds = new double[m];
    int k = 0;
    for (var e : counts.entrySet()) {
      sizes[k] = (int) (e.getKey() >>> 32);
      supps[k] = (int) (long) e.getKey();
      pats[k] = e.getValue();
      bounds[k] = bound(chance, sizes[k], supps[k]);
      k++;
    }
    double[] adjusted = correction == Correction.BONFERRONI ? bonferroni(bounds) : hochberg(bounds);
    List<Signature> out = new ArrayList<>(m);
    for (int i = 0; i < m; i++)
      out.add(new Signature(sizes[i], supps[i], pats[i], bounds[i], adjusted[i]));
    return out;
  }

  /**
   * Returns the patterns whose signature chance does not explain at a level, with the
   * Bonferroni correction.
   *
   * @param patterns the mined patterns
   * @param chance the spectrum of chance patterns, made with the same mining options
   * @param level the significance level, in (0, 1]
   * @return the kept patterns, in their order in {@code patterns}
   * @throws IllegalArgumentException if {@code level} is not in (0, 1]
   */
  public static List<Pattern> significant(
      List<Pattern> patterns, PatternSpectrum chance, double level) {
    return significant(patterns, chance, level, Correction.BONFERRONI);
  }

  /**
   * Returns the patterns whose signature chance does not explain at a level.
   *
   * @param patterns the mined patterns
   * @param chance the spectrum of chance patterns, made with the same mining options
   * @param level the significance level, in (0, 1]
   * @param correction the correction for the number of signatures tested
   * @return the kept patterns, in their order in {@code patterns}
   * @throws IllegalArgumentException if {@code level} is not in (0, 1]
   */
  public static List<Pattern> significant(
      List<Pattern> patterns, PatternSpectrum chance, double level, Correction correction) {
    if (!(level > 0 && level <= 1)) throw new IllegalArgumentException("level must be in (0, 1]");
    TreeMap<Long, Boolean> keep = new TreeMap<>();
    for (Signature s : signatures(patterns, chance, correction))
      keep.put(key(s.size(), s.support()), s.significant(level));
    List<Pattern> out = new ArrayList<>();
    for (Pattern p : patterns) if (keep.get(key(p.size(), p.support()))) out.add(p);
    return out;
  }

  private static long key(int size, int support) {
    return (long) size << 32 | (support & 0xffffffffL);
  }

  private static double[] bonferroni(double[] p) {
    double[] adj = new double[p.length];
    for (int i = 0; i < p.length; i++) adj[i] = Math.min(1.0, p.length * p[i]);
    return adj;
  }

  private static double[] hochberg(double[] p) {
    int m = p.length;
    Integer[] order = new Integer[m];
    for (int i = 0; i < m; i++) order[i] = i;
    java.util.Arrays.sort(order, (a, b) -> Double.compare(p[a], p[b]));
    double[] adj = new double[m];
    double run = 1.0; // the minimum over the ranks from the largest down
    for (int r = m; r >= 1; r--) {
      int i = order[r - 1];
      run = Math.min(run, m * p[i] / r);
      adj[i] = run;
    }
    return adj;
  }
}
