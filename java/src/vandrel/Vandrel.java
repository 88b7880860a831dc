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
   * Computes the spectrum of chance patterns from surrogate data: mines {@link
   * Options#surrogates()} surrogate data sets, each derived from the data by {@link
   * Options#surrogateMethod()}, with the same mining settings, on {@link Options#threads()}
   * worker threads, and averages their spectra. Only events inside the options' window are used,
   * for the surrogates as for the data mined with {@link SurrogateMethod#IDENTITY}, which mines
   * the data once whatever the number of surrogates.
   *
   * <p>The listener, if given, is called while the run goes on, from a helper thread, each time
   * the count of mined surrogates has passed another multiple of 20, and once more from the
   * calling thread with {@code done == total} when the run has succeeded; the calls never
   * overlap and {@code done} only grows. A listener that throws is not called again, the run
   * goes on to its end, and then this method throws the listener's exception. To stop the run
   * from the listener, call {@link #abort()}.
   *
   * @param trains element {@code i} holds the event times of item {@code i}, in any order
   * @param options what to mine, how, and how the surrogates are made
   * @param listener receives progress; may be null
   * @return the spectrum: for every size and support, the average number of patterns over the
   *     surrogates
   * @throws AbortedException if the run was stopped; no partial spectrum is returned
   */
  public static PatternSpectrum surrogateSpectrum(
      double[][] trains, Options options, ProgressListener listener) {
    Objects.requireNonNull(options, "options");
    int total = options.surrogateMethod() == SurrogateMethod.IDENTITY ? 1 : options.surrogates();
    int[] progress = listener == null ? null : new int[1];  // no array, no output
    Poller poller = listener == null ? null : new Poller(progress, total, listener);
    Object r;
    try {
      if (poller != null) poller.start();
      r = JNIVand.genpsp(
          trains,
          options.width(),
          options.windowBegin(),
          options.windowEnd(),
          options.sigma(),
          options.blockLength(),
          options.nativeTarget(),
          options.minSupport(),
          options.minSize(),
          options.maxSize(),
          "#",
          options.search().code,
          options.nativeMode(),
          options.surrogates(),
          options.surrogateMethod().code,
          options.density().code,
          options.seed(),
          options.threads(),
          progress);
    } catch (InterruptedException e) {
      throw aborted(e);
    } catch (ClassNotFoundException e) {
      throw new IllegalStateException("spectrum conversion failed", e); // not used by "#"
    } finally {
      if (poller != null) poller.finish();
    }
    PatternSpectrum spectrum = PatternSpectrum.fromNative(r);
    if (poller != null) {
      poller.rethrow();
      listener.progress(total, total);
    }
    return spectrum;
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
  /**
   * Passes the natives' progress array on to a listener: polls it on a daemon thread and calls
   * the listener when the count has grown. The first exception of the listener is kept for the
   * caller, and the listener is not called again.
   */
  private static final class Poller extends Thread {
    private final int[] progress;
    private final int total;
    private final ProgressListener listener;
    private volatile boolean done;
    private Throwable failure;

    Poller(int[] progress, int total, ProgressListener listener) {
      super("vandrel-progress");
      setDaemon(true);
      this.progress = progress;
      this.total = total;
      this.listener = listener;
    }

    @Override
    public void run() {
      int shown = 0;
      while (!done) {
        java.util.concurrent.locks.LockSupport.parkNanos(this, 50_000_000L);
        int now = progress[0]; // written by the library's worker threads
        if (now > shown && now < total && !done) {
          shown = now;
          try {
            listener.progress(now, total);
          } catch (Throwable t) {
            failure = t;
            return;
          }
        }
      }
    }

    /** Stops the polling and waits for it, so that no listener call runs after this returns. */
    void finish() {
      done = true;
      java.util.concurrent.locks.LockSupport.unpark(this);
      boolean interrupted = false;
      while (isAlive()) {
        try {
          join();
        } catch (InterruptedException e) {
          interrupted = true; // the join must complete; the status is restored below
        }
      }
      if (interrupted) Thread.currentThread().interrupt();
    }

    /** Throws the listener's exception, if it threw one. */
    void rethrow() {
      if (failure instanceof RuntimeException e) throw e;
      if (failure instanceof Error e) throw e;
      if (failure != null) throw new IllegalStateException("progress listener failed", failure);
    }
  }
}
