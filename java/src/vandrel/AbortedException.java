package vandrel;

/**
 * Thrown when a computation was stopped by {@link Vandrel#abort()}, {@link JNIVand#abort(int)}
 * with a nonzero state, or an interrupt signal (SIGINT), before or while it ran. Its message is
 * "user abort"; its cause is the {@link InterruptedException} of the native method. A surrogate
 * spectrum that was stopped hands over the spectrum of the surrogates it had completed ({@link
 * #partial()}).
 *
 * <p>An abort is an interruption: like a blocking call that gives up on an interrupt, the method
 * that throws this exception first sets the calling thread's interrupt status, so that code
 * further up, which may not know this exception, still sees that the thread was asked to stop.
 * A caller that handles the abort and carries on clears the status with {@link
 * Thread#interrupted()}.
 */
public final class AbortedException extends RuntimeException {
  private static final long serialVersionUID = 1L;

  private final transient PatternSpectrum partial;

  AbortedException(InterruptedException cause) {
    this(cause, null);
  }

  AbortedException(InterruptedException cause, PatternSpectrum partial) {
    super(cause.getMessage(), cause);
    this.partial = partial;
  }

  /**
   * Returns what a stopped surrogate run had completed.
   *
   * @return the spectrum of the surrogates completed before the abort ({@link
   *     PatternSpectrum#surrogates()} of them, fewer than asked for), or null when the call was
   *     not a surrogate run or had not started it
   */
  public PatternSpectrum partial() {
    return partial;
  }
}
