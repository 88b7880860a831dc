package vandrel;

/**
 * The natives of the typed API: they reach the engine through its public interface, with its
 * defaults, its one validation table (messages in this API's names, e.g. "minSize") and its
 * seeded surrogate runs. Settings cross as two flat arrays laid out by {@link Options#encode};
 * the index constants below are the layout, mirrored in the native side.
 *
 * <p>Every call throws {@link IllegalArgumentException} with the engine's message for a bad
 * setting or time, {@link NullPointerException} for null trains ("trains") or a null train
 * ("trains[i]"), {@link OutOfMemoryError} "not enough memory", and {@link InterruptedException}
 * "user abort" when stopped (the surrogate call returns its partial result instead).
 */
final class Engine {
  static {
    JNIVand.ensureLoaded();
  }

  private Engine() {}

  // Indices into the long array of settings.
  static final int L_TARGET = 0; // Target ordinal
  static final int L_KIND = 1; // PatternKind ordinal
  static final int L_MIN_SUPPORT = 2;
  static final int L_MIN_SIZE = 3;
  static final int L_MAX_SIZE = 4; // 0: no limit
  static final int L_SEARCH = 5; // Search ordinal (AUTO first)
  static final int L_MAX_PATTERNS = 6; // 0: no bound
  static final int L_COUNT = 7; // surrogates
  static final int L_METHOD = 8; // SurrogateMethod ordinal
  static final int L_DENSITY = 9; // Density ordinal
  static final int L_SEED = 10; // 0: drawn
  static final int L_THREADS = 11;
  static final int L_SAMPLES = 12;
  static final int L_EQUIV = 13;
  static final int L_LENGTH = 14;

  // Indices into the double array of settings.
  static final int D_WIDTH = 0;
  static final int D_JITTER = 1; // NaN: the engine's default for the width
  static final int D_BLOCK = 2; // NaN: unset
  static final int D_T_START = 3;
  static final int D_T_STOP = 4;
  static final int D_ALPHA = 5;
  static final int D_LENGTH = 6;

  // Records validate() checks.
  static final int MINING = 0;
  static final int SURROGATES = 1;
  static final int ESTIMATE = 2;

  // Parameters check() checks one value of, in the engine's table order.
  static final int P_COUNT = 9;
  static final int P_JITTER = 12;
  static final int P_BLOCK = 13;
  static final int P_T_START = 14;
  static final int P_T_STOP = 15;
  static final int P_SEED = 16;
  static final int P_THREADS = 17;

  /**
   * Checks one record of the settings with the engine's validation; returns its message for
   * the first bad setting, or null.
   */
  static native String validate(int record, long[] ints, double[] reals, int[] border);

  /** Checks one value against the engine's table row of a parameter; returns the message or null. */
  static native String check(int param, double value);

  /**
   * The engine's names of the values of an enum, in the engine's order, as this API spells them:
   * 0 Target, 1 PatternKind, 2 Search, 3 SurrogateMethod, 4 Density. The enums of this package
   * must list the same names in the same order (their ordinals cross to the engine).
   */
  static native String[] names(int what);

  /** Name of the engine's default surrogate method, as this API spells it ("SHIFT"). */
  static native String defaultMethod();

  /** Multiple of the width that an unset jitter takes. */
  static native double defaultJitterFactor();

  /**
   * Mines the patterns: Object[3] {int[][] items (ascending for sets, in time order otherwise),
   * int[] supports, Boolean truncated (the bound on patterns was reached and more exist)}.
   */
  static native Object[] mine(double[][] trains, long[] ints, double[] reals, int[] border)
      throws InterruptedException;

  /**
   * The data's spectrum or an estimate: Object[4] {int[] sizes, int[] supports, double[] values,
   * long[] {seed}} (seed 0 for the data's own spectrum). estimate selects the estimate.
   */
  static native Object[] spectrum(
      double[][] trains, long[] ints, double[] reals, int[] border, boolean estimate)
      throws InterruptedException;

  /**
   * Runs the surrogates: Object[8] {int[] sizes, int[] supports, double[] mean counts, int[]
   * histogram sizes, int[] histogram largest supports, long[] histogram surrogates, long[]
   * {surrogates done, seed, aborted (0 or 1)}, long[] the result exported (for later calls)}.
   * The listener, if not null, is called from the engine's threads, one at a time, with growing
   * counts; its first exception is kept and thrown when the run is over, after which it is not
   * called again.
   */
  static native Object[] surrogates(
      double[][] trains, long[] ints, double[] reals, int[] border, ProgressListener listener)
      throws InterruptedException;

  /**
   * Runs the significance test: Object[13] {long[] {seed, surrogates, needed}, int[] sizes as
   * (size, largest support) pairs, long[] their exceed counts, double[] their (p-value, level)
   * pairs, boolean[] rejected, int[][] items of the significant patterns, int[] their (support,
   * by) pairs, double[] their (p-value, level) pairs, String[] their verdicts, double[][] their
   * occurrences (support rows of size times each; null elements without), String[] warnings,
   * Object[3] the data's spectrum cells, Object[9] the chance result as {@link #surrogates}
   * gives it}. chance is a surrogate result exported earlier, or null to run the surrogates.
   */
  static native Object[] significance(double[][] trains, long[] ints, double[] reals,
      int[] border, double alpha, int correction, boolean reduce, int overlap,
      boolean occurrences, long[] chance, ProgressListener listener)
      throws InterruptedException;
}
