package vandrel;

/** The distribution of the jitter that the surrogate methods add to event times. */
public enum Density {
  /** Uniform on [-sigma, sigma). */
  UNIFORM(0),
  /** Triangular on [-sigma, sigma), with its peak at 0. */
  TRIANGULAR(1),
  /** Normal with mean 0 and standard deviation sigma. */
  NORMAL(2);

  final int code;

  Density(int code) {
    this.code = code;
  }
}
