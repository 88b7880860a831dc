package vandrel;

import java.util.ArrayList;
import java.util.Arrays;
import java.util.Comparator;
import java.util.List;
import java.util.Objects;

/**
 * Mines frequent synchronous patterns in parallel trains of event times and computes their
 * pattern spectra, with the settings of an {@link Options} object.
 *
 * <p>The data are an array of trains: element {@code i} holds the event times of item {@code i},
 * in any order and in any unit (the width and every other time of the options are in the same
 * unit). A pattern is a set (or an ordered permutation or sequence) of items whose events occur
 * together, one event per item, within a window of the options' width; its support is the number
 * of such occurrences in which no event takes part twice.
 *
 * <pre>{@code
 * Options o = Options.builder(0.003).minSupport(10).build();  // closed sets of 2 or more items
 * for (Pattern p : Vandrel.mine(trains, o)) System.out.println(p);
 * }</pre>
 *
 * <p>Every method runs on the calling thread (a surrogate spectrum also on worker threads) and
 * may be called from several threads at once. All of them throw unchecked exceptions only:
 * {@link NullPointerException} for null trains ("trains") or a null train ("trains[i]"), {@link
 * IllegalArgumentException} for an event time that is NaN or infinite ("train i, time j: nan is
 * not a finite number"), {@link AbortedException} when the computation was stopped (see {@link
 * #abort()}), and {@link OutOfMemoryError} ("not enough memory") when the library ran out of
 * memory.
 */
public final class Vandrel {
  private Vandrel() {}

  // Order of returned patterns: by size, then by items (lexicographically), then by support.
  private static final Comparator<Pattern> PATTERN_ORDER =
      Comparator.comparingInt(Pattern::size)
          .thenComparing(Pattern::items, Arrays::compare)
          .thenComparingInt(Pattern::support);

  /**
   * Mines the patterns of the data.
   *
   * @param trains element {@code i} holds the event times of item {@code i}, in any order
   * @param options what to mine and how
   * @return the patterns found, ordered by size, then by their items (as int sequences in the
   *     order of {@link Pattern#items()}); items ascending for sets, in time order for ordered
   *     patterns. With {@link Options#maxPatterns()} reached while more patterns exist, the
   *     first that many patterns found, flagged by {@link PatternList#truncated()}
   * @throws AbortedException if the run was stopped
   */
  public static PatternList mine(double[][] trains, Options options) {
    Objects.requireNonNull(options, "options");
    Object[] r;
    try {
      r = Engine.mine(trains, options.ints(options.seed()), options.reals(), options.border());
    } catch (InterruptedException e) {
      throw aborted(e);
    }
    int[][] sets = (int[][]) r[0];
    int[] supps = (int[]) r[1];
    List<Pattern> out = new ArrayList<>(sets.length);
    for (int i = 0; i < sets.length; i++) out.add(new Pattern(sets[i], supps[i], options.kind()));
    out.sort(PATTERN_ORDER);
    return new PatternList(out, (Boolean) r[2]);
  }

  /**
   * Computes the pattern spectrum of the data: how many of the patterns that {@link #mine} would
   * return (without a bound on their number) have each size and support.
   *
   * @param trains element {@code i} holds the event times of item {@code i}, in any order
   * @param options what to mine and how
   * @return the spectrum, with whole-number counts
   * @throws AbortedException if the run was stopped
   */
  public static PatternSpectrum spectrum(double[][] trains, Options options) {
    return spectrum(trains, options, false);
  }

  private static PatternSpectrum spectrum(double[][] trains, Options o, boolean estimate) {
    Objects.requireNonNull(o, "options");
    Options used = estimate ? withSeed(o, seedFor(o)) : o;
    try {
      return PatternSpectrum.fromEngine(
          Engine.spectrum(trains, used.ints(used.seed()), used.reals(), used.border(), estimate),
          used);
    } catch (InterruptedException e) {
      throw aborted(e);
    }
  }

  /** The seed of a call: the options' own, or a new one drawn from [1, 2^63). */
  static long seedFor(Options o) {
    if (o.seed() != 0) return o.seed();
    long s;
    do s = SEEDS.nextLong() >>> 1;
    while (s == 0);
    return s;
  }

  static Options withSeed(Options o, long seed) {
    return seed == o.seed() ? o : o.toBuilder().seed(seed).build();
  }

  private static final java.security.SecureRandom SEEDS = new java.security.SecureRandom();

  /**
   * Computes the spectrum of chance patterns from surrogate data: mines {@link Options#count()}
   * surrogate data sets, each derived from the data by {@link Options#method()}, with the same
   * mining settings, on {@link Options#threads()} worker threads, and averages their spectra.
   * Only events inside the options' window are used. Surrogate k draws its random numbers from
   * a stream of its own, derived from the seed and k, so the result depends only on the data,
   * the options and the seed (returned with it), not on the threads, the search variant or the
   * machine. {@link SurrogateMethod#IDENTITY} mines the data themselves once.
   *
   * <p>The listener, if given, is called while the run goes on, from the engine's threads, one
   * call at a time and with growing counts, the last one with {@code done == total}. Nothing is
   * written anywhere else (in particular not to standard error). A listener that throws is not
   * called again, the run goes on to its end, and then this method throws the listener's
   * exception. To stop the run from the listener, call {@link #abort()}.
   *
   * @param trains element {@code i} holds the event times of item {@code i}, in any order
   * @param options what to mine, how, and how the surrogates are made
   * @param listener receives progress; may be null
   * @return the spectrum: for every size and support, the average number of patterns over the
   *     surrogates, with the number of surrogates, the seed and the histogram of the largest
   *     supports per size
   * @throws IllegalArgumentException if the surrogate settings do not fit together or with the
   *     width (the engine's message, e.g. "jitter must be &gt; 0 for the SHIFT method")
   * @throws AbortedException if the run was stopped; its {@link AbortedException#partial()}
   *     holds the spectrum of the surrogates completed
   */
  public static PatternSpectrum surrogateSpectrum(
      double[][] trains, Options options, ProgressListener listener) {
    Objects.requireNonNull(options, "options");
    Object[] r;
    Options used = withSeed(options, seedFor(options));
    try {
      r = Engine.surrogates(trains, used.ints(used.seed()), used.reals(), used.border(), listener);
    } catch (InterruptedException e) {
      throw aborted(e);
    }
    PatternSpectrum spectrum = PatternSpectrum.fromChance(r, used);
    if (r[8] instanceof RuntimeException e) throw e;
    if (r[8] instanceof Error e) throw e;
    if (r[8] != null) throw new IllegalStateException("progress listener failed", (Throwable) r[8]);
    if (((long[]) r[6])[2] != 0) {
      Thread.currentThread().interrupt();
      throw new AbortedException(new InterruptedException("user abort"), spectrum);
    }
    return spectrum;
  }

  /**
   * Estimates the spectrum of chance patterns from the trains' event counts, without mining:
   * every event anchors a window of the options' width, the trains (for sequences: the events)
   * in it give the number of potential occurrences per pattern size, and a Poisson model spreads
   * them over the possible patterns, all equally likely ({@link Options#alpha()} 0) or weighted
   * by the trains' event rates (alpha above 0, from {@link Options#samples()} sampled patterns
   * per size, drawn with the options' seed or a drawn one, returned with the result). Counts are
   * multiples of 1 / {@link Options#equiv()}; smaller expected counts are left out. Much faster
   * than a surrogate spectrum, and cruder: an approximation that underestimates chance when the
   * trains' rates differ much.
   *
   * @param trains element {@code i} holds the event times of item {@code i}, in any order
   * @param options the width, pattern kind, size and support limits, and the estimate's settings
   * @return the estimated spectrum: for every size and support, the expected number of patterns
   * @throws AbortedException if the estimate was stopped
   */
  public static PatternSpectrum estimatedSpectrum(double[][] trains, Options options) {
    return spectrum(trains, options, true);
  }

  /** Turns the natives' abort into the unchecked exception, keeping the thread's interruption. */
  static AbortedException aborted(InterruptedException e) {
    Thread.currentThread().interrupt();
    return new AbortedException(e);
  }

  /**
   * Stops every computation of this library that is running: each throws {@link
   * AbortedException}. The request is process-wide: it reaches the calls of all threads. A
   * request made while nothing runs stops the next call instead, unless {@link #clearAbort()}
   * withdraws it first. A call that ends by an abort clears the request.
   */
  public static void abort() {
    JNIVand.abort(1);
  }

  /** Withdraws an abort request that no running computation has seen yet. */
  public static void clearAbort() {
    JNIVand.abort(0);
  }
}
