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
 * Options o = Options.builder(0.003).target(Target.CLOSED).minSupport(10).minSize(2).build();
 * for (Pattern p : Vandrel.mine(trains, o)) System.out.println(p);
 * }</pre>
 *
 * <p>Every method runs on the calling thread (a surrogate spectrum also on worker threads) and
 * may be called from several threads at once. All of them throw unchecked exceptions only:
 * {@link NullPointerException} for null trains ("trains") or a null train ("trains[i]"), {@link
 * IllegalArgumentException} for an event time that is NaN or infinite ("trains[i][j] is not a
 * finite number"), {@link AbortedException} when the computation was stopped (see {@link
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
   *     order of {@link Pattern#items()}); every pattern of the options' kind
   * @throws AbortedException if the run was stopped
   */
  public static List<Pattern> mine(double[][] trains, Options options) {
    Objects.requireNonNull(options, "options");
    Object[] r = (Object[]) call(trains, options, "");
    int[][] sets = (int[][]) r[0];
    int[] supps = (int[]) r[1];
    List<Pattern> out = new ArrayList<>(sets.length);
    for (int i = 0; i < sets.length; i++) out.add(new Pattern(sets[i], supps[i], options.kind()));
    out.sort(PATTERN_ORDER);
    return out;
  }

  /**
   * Computes the pattern spectrum of the data: how many of the patterns that {@link #mine} would
   * return have each size and support.
   *
   * @param trains element {@code i} holds the event times of item {@code i}, in any order
   * @param options what to mine and how
   * @return the spectrum, with whole-number counts
   * @throws AbortedException if the run was stopped
   */
  public static PatternSpectrum spectrum(double[][] trains, Options options) {
    Objects.requireNonNull(options, "options");
    return PatternSpectrum.fromNative(call(trains, options, "#"));
  }

  private static Object call(double[][] trains, Options o, String report) {
    try {
      return JNIVand.vandrel(
          trains,
          o.width(),
          o.nativeTarget(),
          o.minSupport(),
          o.minSize(),
          o.maxSize(),
          report,
          o.search().code,
          o.nativeMode(),
          o.border());
    } catch (InterruptedException e) {
      throw aborted(e);
    } catch (ClassNotFoundException e) {
      throw new IllegalStateException("spectrum conversion failed", e); // not used by "#"
    }
  }

  /**
   * Estimates the spectrum of chance patterns from the trains' event counts, without mining:
   * every event anchors a window of the options' width, the trains (for sequences: the events)
   * in it give the number of potential occurrences per pattern size, and a Poisson model spreads
   * them over the possible patterns, all equally likely ({@link Options#alpha()} 0 or less) or
   * weighted by the trains' event rates (alpha above 0, from {@link Options#samples()} sampled
   * patterns per size). Counts are multiples of 1 / {@link Options#equiv()}; smaller expected
   * counts are left out. Sizes run up to one less than the number of trains; supports up to the
   * largest number of events in one train. Much faster than a surrogate spectrum, and cruder.
   *
   * <p>Estimates on several threads are serialised where they share the library's random
   * generator. An abort does not interrupt an estimate; it is reported when the estimate ends.
   *
   * @param trains element {@code i} holds the event times of item {@code i}, in any order
   * @param options the width, pattern kind, size and support limits, and the estimate's settings
   * @return the estimated spectrum: for every size and support, the expected number of patterns
   * @throws AbortedException if an abort was requested before or during the estimate
   */
  public static PatternSpectrum estimatedSpectrum(double[][] trains, Options options) {
    Objects.requireNonNull(options, "options");
    try {
      return PatternSpectrum.fromNative(
          JNIVand.estpsp(
              trains,
              options.width(),
              options.alpha(),
              options.nativeTarget(),
              options.minSupport(),
              options.minSize(),
              options.maxSize(),
              "#",
              options.equiv(),
              options.samples(),
              options.seed()));
    } catch (InterruptedException e) {
      throw aborted(e);
    } catch (ClassNotFoundException e) {
      throw new IllegalStateException("spectrum conversion failed", e); // not used by "#"
    }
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
