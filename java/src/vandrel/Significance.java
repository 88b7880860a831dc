package vandrel;

import java.util.ArrayList;
import java.util.List;
import java.util.Locale;
import java.util.Objects;

/**
 * Which mined patterns chance does not explain: the engine's significance test, the same as the
 * command's {@code vandrel significance} and Python's {@code vandrel.significance}.
 *
 * <p>The test mines the data with the options, runs {@link Options#count()} surrogates (or takes
 * a surrogate spectrum made earlier with the same mining options) and tests every pattern size
 * z through the largest support of a size-z pattern: with n surrogates, of which exceed(z, c)
 * show a size-z pattern with support at least c, the p-value of a signature (z, c) is
 *
 * <pre>  p(z, c) = (1 + exceed(z, c)) / (1 + n)</pre>
 *
 * <p>never 0, and valid under the null hypothesis that the data are exchangeable with the
 * surrogates. All supports and patterns of one size are covered by the one test of that size,
 * so the correction ({@link Correction}, Holm by default) runs over the sizes tested only. A
 * pattern of size z and support c is significant when p(z, c) is at most the level of size z.
 * When n surrogates cannot reach the level for the sizes tested, the test refuses to run and
 * says how many are needed. The significant patterns are then reduced: a pattern that another
 * significant pattern explains (a subpattern whose occurrences outside the larger one are not
 * significant on their own, a superpattern that a subpattern plus chance coincidences explain)
 * is marked with the reason and the pattern that explains it. On request every significant
 * pattern comes with its occurrences.
 *
 * <pre>{@code
 * Options o = Options.builder(0.003).minSupport(2).count(1000).build();
 * Significance.Result r = Significance.test(trains, o);
 * for (Significance.Found f : r.kept()) System.out.println(f);
 * }</pre>
 *
 * <p>An estimated spectrum cannot serve as chance here (it has no largest supports per
 * surrogate); it stays a fast screen.
 */
public final class Significance {
  private Significance() {}

  /**
   * The settings of the test beyond the mining and surrogate options.
   *
   * @param level the level of the whole test, above 0 and below 1
   * @param correction how the tests of the sizes are combined
   * @param reduce whether patterns that another significant pattern explains are marked
   * @param overlap the reduction's allowance for occurrences that the counts of two patterns
   *     pair up differently, at least 0
   * @param occurrences whether every significant pattern's occurrences are returned
   */
  public record Settings(
      double level, Correction correction, boolean reduce, int overlap, boolean occurrences) {
    /**
     * Checks the settings that Java can check at once; the engine checks the rest when the test
     * runs.
     *
     * @throws NullPointerException if {@code correction} is null
     */
    public Settings {
      Objects.requireNonNull(correction, "correction");
    }

    /**
     * Returns the defaults: level 0.05, Holm's correction, reduction with an overlap allowance
     * of 2, no occurrences.
     *
     * @return the default settings
     */
    public static Settings defaults() {
      return new Settings(0.05, Correction.HOLM, true, 2, false);
    }

    /**
     * Returns these settings with another level.
     *
     * @param level above 0 and below 1
     * @return the changed settings
     */
    public Settings withLevel(double level) {
      return new Settings(level, correction, reduce, overlap, occurrences);
    }

    /**
     * Returns these settings with another correction.
     *
     * @param correction the correction over the sizes
     * @return the changed settings
     */
    public Settings withCorrection(Correction correction) {
      return new Settings(level, correction, reduce, overlap, occurrences);
    }

    /**
     * Returns these settings with the reduction switched on or off.
     *
     * @param reduce whether to reduce
     * @return the changed settings
     */
    public Settings withReduce(boolean reduce) {
      return new Settings(level, correction, reduce, overlap, occurrences);
    }

    /**
     * Returns these settings with another overlap allowance.
     *
     * @param overlap at least 0
     * @return the changed settings
     */
    public Settings withOverlap(int overlap) {
      return new Settings(level, correction, reduce, overlap, occurrences);
    }

    /**
     * Returns these settings with occurrences collected or not.
     *
     * @param occurrences whether to collect them
     * @return the changed settings
     */
    public Settings withOccurrences(boolean occurrences) {
      return new Settings(level, correction, reduce, overlap, occurrences);
    }
  }

  /** What the reduction decided about a significant pattern. */
  public enum Verdict {
    /** Significant and explained by no other significant pattern. */
    KEPT,
    /** A significant superpattern carries its occurrences; the rest are chance. */
    EXPLAINED_BY_SUPERPATTERN,
    /** A significant subpattern plus chance coincidences of the other items explain it. */
    EXPLAINED_BY_SUBPATTERN,
    /** A part it shares with a pattern of more occurrences, plus chance, explains it. */
    EXPLAINED_BY_OVERLAP;

    static Verdict of(String engineName) {
      return valueOf(engineName.toUpperCase(Locale.ROOT).replace('-', '_'));
    }
  }

  /**
   * The test of one pattern size.
   *
   * @param size the pattern size
   * @param maxSupport the largest support of a pattern of this size in the data; 0 for none
   * @param exceed how many surrogates had a pattern of this size with at least that support
   * @param pValue (1 + exceed) / (1 + surrogates); 1 when the data have no pattern of the size
   * @param level the level the size was tested at, after the correction
   * @param rejected whether the size has significant patterns
   */
  public record SizeTest(
      int size, int maxSupport, long exceed, double pValue, double level, boolean rejected) {}

  /**
   * A significant pattern.
   *
   * @param pattern the pattern with its support in the data
   * @param pValue p(size, support)
   * @param level the level its size was tested at
   * @param verdict what the reduction decided ({@link Verdict#KEPT} without reduction)
   * @param by the index in {@link Result#patterns()} of the pattern that explains it; -1 if kept
   * @param occurrences with {@link Settings#occurrences()}: one row per occurrence counted by the
   *     support, holding the event time of every item of the pattern in the order of its items;
   *     otherwise null. Not copied: treat it as read-only
   */
  public record Found(Pattern pattern, double pValue, double level, Verdict verdict, int by,
      double[][] occurrences) {
    /** Returns the pattern with its p-value and verdict, for printing. */
    @Override
    public String toString() {
      return pattern + String.format(Locale.ROOT, " p %.4g", pValue)
          + (verdict == Verdict.KEPT ? "" : " " + verdict.name().toLowerCase(Locale.ROOT)
              + " by #" + by);
    }
  }

  /** The result of a test. Immutable. */
  public static final class Result {
    private final Options options;
    private final Settings settings;
    private final long seed;
    private final long surrogates;
    private final long needed;
    private final List<SizeTest> sizes;
    private final List<Found> patterns;
    private final List<String> warnings;
    private final PatternSpectrum spectrum;
    private final PatternSpectrum chance;

    private Result(Object[] r, Options options, Settings settings) {
      long[] meta = (long[]) r[0];
      this.options = options;
      this.settings = settings;
      seed = meta[0];
      surrogates = meta[1];
      needed = meta[2];
      int[] zi = (int[]) r[1];
      long[] zl = (long[]) r[2];
      double[] zd = (double[]) r[3];
      boolean[] zb = (boolean[]) r[4];
      List<SizeTest> st = new ArrayList<>(zl.length);
      for (int i = 0; i < zl.length; i++)
        st.add(new SizeTest(zi[2 * i], zi[2 * i + 1], zl[i], zd[2 * i], zd[2 * i + 1], zb[i]));
      sizes = List.copyOf(st);
      int[][] items = (int[][]) r[5];
      int[] pi = (int[]) r[6];
      double[] pd = (double[]) r[7];
      String[] verdicts = (String[]) r[8];
      double[][] occ = (double[][]) r[9];
      List<Found> ps = new ArrayList<>(items.length);
      for (int i = 0; i < items.length; i++) {
        double[][] rows = null;
        if (occ[i] != null) {
          int n = items[i].length;
          rows = new double[occ[i].length / n][];
          for (int k = 0; k < rows.length; k++)
            rows[k] = java.util.Arrays.copyOfRange(occ[i], k * n, (k + 1) * n);
        }
        ps.add(new Found(new Pattern(items[i], pi[2 * i], options.kind()), pd[2 * i],
            pd[2 * i + 1], Verdict.of(verdicts[i]), pi[2 * i + 1], rows));
      }
      patterns = List.copyOf(ps);
      warnings = List.of((String[]) r[10]);
      Object[] cells = (Object[]) r[11];
      spectrum = PatternSpectrum.fromEngine(
          new Object[] {cells[0], cells[1], cells[2], new long[] {0}}, options);
      chance = PatternSpectrum.fromChance((Object[]) r[12], options);
    }

    /** @return the mining and surrogate options of the test, with the seed used */
    public Options options() {
      return options;
    }

    /** @return the settings of the test */
    public Settings settings() {
      return settings;
    }

    /** @return the seed of the surrogates: given, drawn, or the chance spectrum's */
    public long seed() {
      return seed;
    }

    /** @return the number of surrogates behind the p-values */
    public long surrogates() {
      return surrogates;
    }

    /** @return the number of surrogates the sizes tested need to reach the level */
    public long needed() {
      return needed;
    }

    /** @return the tests of the sizes, by ascending size */
    public List<SizeTest> sizes() {
      return sizes;
    }

    /**
     * Returns the significant patterns, with what the reduction decided about each.
     *
     * @return by size, descending support, then items
     */
    public List<Found> patterns() {
      return patterns;
    }

    /**
     * Returns the significant patterns that no other significant pattern explains: the answer.
     *
     * @return the patterns of {@link #patterns()} with {@link Verdict#KEPT}, in that order
     */
    public List<Found> kept() {
      return patterns.stream().filter(f -> f.verdict() == Verdict.KEPT).toList();
    }

    /**
     * Returns warnings about settings that look wrong for the data (a width larger than most
     * intervals between events, say: a width in the wrong unit).
     *
     * @return one sentence per warning
     */
    public List<String> warnings() {
      return warnings;
    }

    /** @return the data's pattern spectrum under the options */
    public PatternSpectrum spectrum() {
      return spectrum;
    }

    /** @return the surrogates' spectrum, with their number, seed and largest supports */
    public PatternSpectrum chance() {
      return chance;
    }
  }

  /**
   * Runs the test with the default settings ({@link Settings#defaults()}), mining the
   * surrogates the options describe.
   *
   * @param trains element {@code i} holds the event times of item {@code i}, in any order
   * @param options the mining options and the surrogates' settings
   * @return the result
   * @throws IllegalArgumentException for bad settings, or too few surrogates for the level
   *     (the message says how many are needed)
   * @throws AbortedException if the test was stopped
   */
  public static Result test(double[][] trains, Options options) {
    return test(trains, options, Settings.defaults(), null);
  }

  /**
   * Runs the test, mining the surrogates the options describe.
   *
   * @param trains element {@code i} holds the event times of item {@code i}, in any order
   * @param options the mining options and the surrogates' settings; without a seed one is drawn
   *     and returned ({@link Result#seed()})
   * @param settings level, correction, reduction and occurrences
   * @param listener receives the progress of the surrogates, as for {@link
   *     Vandrel#surrogateSpectrum}; may be null
   * @return the result
   * @throws IllegalArgumentException for bad settings, or too few surrogates for the level
   * @throws AbortedException if the test was stopped
   */
  public static Result test(
      double[][] trains, Options options, Settings settings, ProgressListener listener) {
    return run(trains, options, settings, null, listener);
  }

  /**
   * Runs the test against a surrogate spectrum made earlier ({@link Vandrel#surrogateSpectrum}),
   * which must come from the same mining options.
   *
   * @param trains element {@code i} holds the event times of item {@code i}, in any order
   * @param options the mining options
   * @param chance a surrogate spectrum of these trains made with the same mining options
   * @param settings level, correction, reduction and occurrences
   * @return the result
   * @throws IllegalArgumentException if {@code chance} is not a surrogate spectrum, was made
   *     with other mining options (the message names the first that differs), or holds too few
   *     surrogates for the level; or for bad settings
   * @throws AbortedException if the test was stopped
   */
  public static Result test(
      double[][] trains, Options options, PatternSpectrum chance, Settings settings) {
    Objects.requireNonNull(chance, "chance");
    if (chance.chance() == null)
      throw new IllegalArgumentException(
          "the chance spectrum is not a surrogate spectrum (an estimate cannot be tested against)");
    return run(trains, options, settings, chance.chance(), null);
  }

  private static Result run(double[][] trains, Options options, Settings settings,
      long[] chance, ProgressListener listener) {
    Objects.requireNonNull(options, "options");
    Objects.requireNonNull(settings, "settings");
    Options used = chance != null ? options : Vandrel.withSeed(options, Vandrel.seedFor(options));
    Object[] r;
    try {
      r = Engine.significance(trains, used.ints(used.seed()), used.reals(), used.border(),
          settings.level(), settings.correction().ordinal(), settings.reduce(),
          settings.overlap(), settings.occurrences(), chance, listener);
    } catch (InterruptedException e) {
      throw Vandrel.aborted(e);
    }
    Object failure = ((Object[]) r[12])[8];
    if (failure instanceof RuntimeException e) throw e;
    if (failure instanceof Error e) throw e;
    if (failure != null)
      throw new IllegalStateException("progress listener failed", (Throwable) failure);
    long seed = ((long[]) r[0])[0];
    return new Result(r, Vandrel.withSeed(used, seed), settings);
  }
}
