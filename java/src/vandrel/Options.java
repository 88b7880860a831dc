package vandrel;

import java.util.Objects;

/**
 * The settings of a mining run and of the spectra computed with it: what is mined (window width,
 * target, pattern kind, support and size limits, border), how (search variant and its switches),
 * and how surrogate and estimated spectra are made. Immutable; built with {@link #builder(double)},
 * which checks every value when {@link Builder#build()} is called, and changed through {@link
 * #toBuilder()}.
 *
 * <pre>{@code
 * Options o = Options.builder(0.003)         // window width, in the unit of the event times
 *     .target(Target.CLOSED).minSupport(10).minSize(3)
 *     .surrogates(200).surrogateMethod(SurrogateMethod.DITHER).sigma(0.015)
 *     .build();
 * }</pre>
 *
 * <p>All times (width, sigma, window, block length) are in the unit of the event times.
 */
public final class Options {
  private final double width;
  private final Target target;
  private final PatternKind kind;
  private final int minSupport;
  private final int minSize;
  private final int maxSize;
  private final int[] border;
  private final Search search;
  private final boolean perfectExtensionPruning;
  private final boolean candidateResorting;
  private final boolean fullRepository;
  private final boolean sortedFilter;
  private final int surrogates;
  private final SurrogateMethod surrogateMethod;
  private final Density density;
  private final double sigma;
  private final double windowBegin;
  private final double windowEnd;
  private final double blockLength;
  private final int seed;
  private final int threads;
  private final int equiv;
  private final int samples;
  private final double alpha;

  private Options(Builder b) {
    width = b.width;
    target = b.target;
    kind = b.kind;
    minSupport = b.minSupport;
    minSize = b.minSize;
    maxSize = b.maxSize;
    border = b.border == null ? null : b.border.clone();
    search = b.search;
    perfectExtensionPruning = b.perfectExtensionPruning;
    candidateResorting = b.candidateResorting;
    fullRepository = b.fullRepository;
    sortedFilter = b.sortedFilter;
    surrogates = b.surrogates;
    surrogateMethod = b.surrogateMethod;
    density = b.density;
    sigma = b.sigma;
    windowBegin = b.windowBegin;
    windowEnd = b.windowEnd;
    blockLength = b.blockLength;
    seed = b.seed;
    threads = b.threads;
    equiv = b.equiv;
    samples = b.samples;
    alpha = b.alpha;
  }

  /**
   * Starts building options. Every other setting has a default, given at its setter.
   *
   * @param width window width: the largest distance in time between the earliest and the latest
   *     event of one occurrence of a pattern, in the unit of the event times; at least 0
   * @return a builder
   */
  public static Builder builder(double width) {
    return new Builder().width(width);
  }

  /**
   * Returns a builder that starts from these options.
   *
   * @return a builder holding every setting of these options
   */
  public Builder toBuilder() {
    Builder b = new Builder();
    b.width = width;
    b.target = target;
    b.kind = kind;
    b.minSupport = minSupport;
    b.minSize = minSize;
    b.maxSize = maxSize;
    b.border = border == null ? null : border.clone();
    b.search = search;
    b.perfectExtensionPruning = perfectExtensionPruning;
    b.candidateResorting = candidateResorting;
    b.fullRepository = fullRepository;
    b.sortedFilter = sortedFilter;
    b.surrogates = surrogates;
    b.surrogateMethod = surrogateMethod;
    b.density = density;
    b.sigma = sigma;
    b.windowBegin = windowBegin;
    b.windowEnd = windowEnd;
    b.blockLength = blockLength;
    b.seed = seed;
    b.threads = threads;
    b.equiv = equiv;
    b.samples = samples;
    b.alpha = alpha;
    return b;
  }

  /** @return the window width, in the unit of the event times */
  public double width() {
    return width;
  }

  /** @return which patterns are reported */
  public Target target() {
    return target;
  }

  /** @return the kind of pattern mined */
  public PatternKind kind() {
    return kind;
  }

  /** @return the smallest support of a reported pattern */
  public int minSupport() {
    return minSupport;
  }

  /** @return the smallest number of items of a reported pattern */
  public int minSize() {
    return minSize;
  }

  /** @return the largest number of items of a reported pattern; {@link Integer#MAX_VALUE} for none */
  public int maxSize() {
    return maxSize;
  }

  /** @return a copy of the border (element k: smallest support of patterns of k items), or null */
  public int[] border() {
    return border == null ? null : border.clone();
  }

  /** @return the search variant */
  public Search search() {
    return search;
  }

  /** @return whether the set searches prune perfect extensions */
  public boolean perfectExtensionPruning() {
    return perfectExtensionPruning;
  }

  /** @return whether the filter search re-sorts its candidates */
  public boolean candidateResorting() {
    return candidateResorting;
  }

  /** @return whether the ordered repository search tests every pattern against all recorded ones */
  public boolean fullRepository() {
    return fullRepository;
  }

  /** @return whether the repository searches select closed or maximal patterns by a sorted filter */
  public boolean sortedFilter() {
    return sortedFilter;
  }

  /** @return the number of surrogate data sets mined for a surrogate spectrum */
  public int surrogates() {
    return surrogates;
  }

  /** @return how surrogate data sets are made */
  public SurrogateMethod surrogateMethod() {
    return surrogateMethod;
  }

  /** @return the distribution of the surrogates' jitter */
  public Density density() {
    return density;
  }

  /** @return the width of the surrogates' jitter */
  public double sigma() {
    return sigma;
  }

  /** @return the start of the surrogates' time window; infinite: the floor of the earliest event */
  public double windowBegin() {
    return windowBegin;
  }

  /** @return the end of the surrogates' time window; infinite: the ceiling of the latest event */
  public double windowEnd() {
    return windowEnd;
  }

  /** @return the block length of {@link SurrogateMethod#BLOCK_PERMUTE} */
  public double blockLength() {
    return blockLength;
  }

  /** @return the seed of the surrogates and of the estimate; 0 for the current time */
  public int seed() {
    return seed;
  }

  /** @return the number of threads that mine surrogates; 0 for one per processor */
  public int threads() {
    return threads;
  }

  /** @return the resolution factor of the estimated spectrum */
  public int equiv() {
    return equiv;
  }

  /** @return the number of sampled patterns per size of the complex estimate */
  public int samples() {
    return samples;
  }

  /** @return the rate weight of the estimate: 0 or less for the simple estimate */
  public double alpha() {
    return alpha;
  }

  /** The target argument of the natives: closed/maximal selection and pattern kind. */
  int nativeTarget() {
    return target.code | kind.code;
  }

  /** The mode argument of the natives. */
  int nativeMode() {
    return (perfectExtensionPruning ? 0 : JNIVand.NO_PERFECT)
        | (candidateResorting ? 0 : JNIVand.NO_RESORT)
        | (fullRepository ? JNIVand.FULL_REPOSITORY : 0)
        | (sortedFilter ? JNIVand.SORTED_FILTER : 0);
  }

  /** Returns the settings as text, for logs and messages. */
  @Override
  public String toString() {
    return "Options[width " + width + ", " + target + " " + kind + ", support >= " + minSupport
        + ", size " + minSize + ".." + (maxSize == Integer.MAX_VALUE ? "" : maxSize)
        + (border == null ? "" : ", border " + java.util.Arrays.toString(border))
        + ", search " + search + "]";
  }

  /**
   * Builds {@link Options}. Setters return the builder; {@link #build()} checks the values in the
   * order of the setters below and throws for the first bad one, with the message that the
   * native methods use where they check the same value.
   */
  public static final class Builder {
    private double width;
    private Target target = Target.ALL;
    private PatternKind kind = PatternKind.SET;
    private int minSupport = 2;
    private int minSize = 1;
    private int maxSize = Integer.MAX_VALUE;
    private int[] border;
    private Search search = Search.AUTO;
    private boolean perfectExtensionPruning = true;
    private boolean candidateResorting = true;
    private boolean fullRepository;
    private boolean sortedFilter;
    private int surrogates = 1000;
    private SurrogateMethod surrogateMethod = SurrogateMethod.UNIFORM;
    private Density density = Density.UNIFORM;
    private double sigma;
    private double windowBegin = Double.NEGATIVE_INFINITY;
    private double windowEnd = Double.POSITIVE_INFINITY;
    private double blockLength = 1.0;
    private int seed;
    private int threads;
    private int equiv = 1000;
    private int samples = 1000;
    private double alpha;

    private Builder() {}

    /**
     * Sets the window width.
     *
     * @param width in the unit of the event times; at least 0 ("width must be &gt;= 0")
     * @return this builder
     */
    public Builder width(double width) {
      this.width = width;
      return this;
    }

    /**
     * Sets which patterns are reported; default {@link Target#ALL}.
     *
     * @param target all, closed or maximal patterns
     * @return this builder
     */
    public Builder target(Target target) {
      this.target = Objects.requireNonNull(target, "target");
      return this;
    }

    /**
     * Sets the kind of pattern; default {@link PatternKind#SET}.
     *
     * @param kind sets, permutations or sequences
     * @return this builder
     */
    public Builder kind(PatternKind kind) {
      this.kind = Objects.requireNonNull(kind, "kind");
      return this;
    }

    /**
     * Sets the smallest support of a reported pattern; default 2.
     *
     * @param minSupport at least 1 ("supp must be &gt; 0")
     * @return this builder
     */
    public Builder minSupport(int minSupport) {
      this.minSupport = minSupport;
      return this;
    }

    /**
     * Sets the smallest number of items of a reported pattern; default 1.
     *
     * @param minSize at least 1 ("zmin must be &gt; 0")
     * @return this builder
     */
    public Builder minSize(int minSize) {
      this.minSize = minSize;
      return this;
    }

    /**
     * Sets the largest number of items of a reported pattern; default: no limit.
     *
     * @param maxSize at least the minimum size ("zmax must be &gt;= zmin")
     * @return this builder
     */
    public Builder maxSize(int maxSize) {
      this.maxSize = maxSize;
      return this;
    }

    /**
     * Removes the limit on the number of items of a reported pattern.
     *
     * @return this builder
     */
    public Builder noMaxSize() {
      this.maxSize = Integer.MAX_VALUE;
      return this;
    }

    /**
     * Sets a per-size minimum support, in addition to the minimum support; default none.
     *
     * @param minSupports element k is the smallest support of reported patterns of k items; sizes
     *     beyond its end, and values of 0 or less, are not restricted. Copied; null for none
     * @return this builder
     */
    public Builder border(int... minSupports) {
      this.border = minSupports == null ? null : minSupports.clone();
      return this;
    }

    /**
     * Sets the search variant; default {@link Search#AUTO}. It changes the speed, not the result.
     *
     * @param search the search variant
     * @return this builder
     */
    public Builder search(Search search) {
      this.search = Objects.requireNonNull(search, "search");
      return this;
    }

    /**
     * Sets whether the set searches prune perfect extensions (items that occur in every
     * occurrence of the current pattern); default true. Changes the speed, not the result.
     *
     * @param on whether to prune
     * @return this builder
     */
    public Builder perfectExtensionPruning(boolean on) {
      this.perfectExtensionPruning = on;
      return this;
    }

    /**
     * Sets whether the filter search re-sorts its candidates by support; default true. Changes
     * the speed, not the result.
     *
     * @param on whether to re-sort
     * @return this builder
     */
    public Builder candidateResorting(boolean on) {
      this.candidateResorting = on;
      return this;
    }

    /**
     * Sets whether the ordered repository search tests every pattern against all recorded
     * patterns instead of a projected tree; default false. Changes the speed, not the result.
     *
     * @param on whether to use the full repository
     * @return this builder
     */
    public Builder fullRepository(boolean on) {
      this.fullRepository = on;
      return this;
    }

    /**
     * Sets whether the repository searches select closed or maximal patterns through a sorted
     * filter; default false. Changes the speed, not the result.
     *
     * @param on whether to use the sorted filter
     * @return this builder
     */
    public Builder sortedFilter(boolean on) {
      this.sortedFilter = on;
      return this;
    }

    /**
     * Sets the number of surrogate data sets of a surrogate spectrum; default 1000.
     *
     * @param count at least 1 ("cnt must be &gt; 0")
     * @return this builder
     */
    public Builder surrogates(int count) {
      this.surrogates = count;
      return this;
    }

    /**
     * Sets how surrogate data sets are made; default {@link SurrogateMethod#UNIFORM}.
     *
     * @param method the surrogate method
     * @return this builder
     */
    public Builder surrogateMethod(SurrogateMethod method) {
      this.surrogateMethod = Objects.requireNonNull(method, "method");
      return this;
    }

    /**
     * Sets the distribution of the surrogates' jitter; default {@link Density#UNIFORM}.
     *
     * @param density the jitter distribution
     * @return this builder
     */
    public Builder density(Density density) {
      this.density = Objects.requireNonNull(density, "density");
      return this;
    }

    /**
     * Sets the width of the surrogates' jitter; default 0 (no jitter).
     *
     * @param sigma in the unit of the event times; not negative ("sigma must not be negative"),
     *     and above 0 for {@link SurrogateMethod#DITHER} and {@link SurrogateMethod#SHIFT},
     *     which would otherwise copy the data unchanged
     * @return this builder
     */
    public Builder sigma(double sigma) {
      this.sigma = sigma;
      return this;
    }

    /**
     * Sets the time window of the surrogates: events outside it are left out of the surrogate
     * spectrum, and jittered times wrap around inside it. Default: from the floor of the earliest
     * to the ceiling of the latest event.
     *
     * @param begin the start; infinite (either sign) to take it from the data
     * @param end the end; infinite (either sign) to take it from the data; above {@code begin}
     *     when both are finite
     * @return this builder
     */
    public Builder window(double begin, double end) {
      this.windowBegin = begin;
      this.windowEnd = end;
      return this;
    }

    /**
     * Sets the block length of {@link SurrogateMethod#BLOCK_PERMUTE}; default 1.
     *
     * @param length in the unit of the event times; above 0 and finite ("delta must be
     *     positive")
     * @return this builder
     */
    public Builder blockLength(double length) {
      this.blockLength = length;
      return this;
    }

    /**
     * Sets the seed of the surrogates and of the complex estimate; default 0, which takes the
     * current time in seconds. With a fixed seed and a fixed number of threads the spectra are
     * reproducible.
     *
     * @param seed the seed; at least 0 ("seed must be &gt;= 0"), 0 for the current time
     * @return this builder
     */
    public Builder seed(int seed) {
      this.seed = seed;
      return this;
    }

    /**
     * Sets the number of threads that mine surrogates; default 0, one per processor.
     *
     * @param threads at least 0 ("threads must be &gt;= 0")
     * @return this builder
     */
    public Builder threads(int threads) {
      this.threads = threads;
      return this;
    }

    /**
     * Sets the resolution factor of the estimated spectrum: expected counts are rounded to
     * multiples of 1 / {@code equiv}, and smaller ones are dropped. Default 1000.
     *
     * @param equiv at least 1 ("equiv must be &gt; 0")
     * @return this builder
     */
    public Builder equiv(int equiv) {
      this.equiv = equiv;
      return this;
    }

    /**
     * Sets the number of sampled patterns per size of the complex estimate; default 1000.
     *
     * @param samples at least 1 ("smpls must be &gt; 0")
     * @return this builder
     */
    public Builder samples(int samples) {
      this.samples = samples;
      return this;
    }

    /**
     * Sets the rate weight of the estimate; default 0. 0 or less selects the simple estimate (all
     * patterns of a size equally likely); above 0 the complex estimate, which draws pattern
     * probabilities from the trains' event rates, moved towards uniform rates for values below 1.
     *
     * @param alpha the rate weight; not NaN ("alpha must be a number")
     * @return this builder
     */
    public Builder alpha(double alpha) {
      this.alpha = alpha;
      return this;
    }

    /**
     * Checks the settings and builds the options.
     *
     * @return the options
     * @throws IllegalArgumentException for the first bad setting, in the order of the setters
     */
    public Options build() {
      if (!(width >= 0)) throw bad("width must be >= 0");
      if (minSupport <= 0) throw bad("supp must be > 0");
      if (minSize <= 0) throw bad("zmin must be > 0");
      if (maxSize < minSize) throw bad("zmax must be >= zmin");
      if (surrogates <= 0) throw bad("cnt must be > 0");
      if (!(sigma >= 0)) throw bad("sigma must not be negative");
      if (sigma == 0
          && (surrogateMethod == SurrogateMethod.DITHER
              || surrogateMethod == SurrogateMethod.SHIFT))
        throw bad("sigma must be > 0 for " + surrogateMethod + " surrogates");
      if (Double.isNaN(windowBegin) || Double.isNaN(windowEnd))
        throw bad("window bounds must be numbers");
      if (Double.isFinite(windowBegin) && Double.isFinite(windowEnd) && windowEnd <= windowBegin)
        throw bad("window end must be > window begin");
      if (!(blockLength > 0) || Double.isInfinite(blockLength))
        throw bad("delta must be positive");
      if (seed < 0) throw bad("seed must be >= 0");
      if (threads < 0) throw bad("threads must be >= 0");
      if (equiv <= 0) throw bad("equiv must be > 0");
      if (samples <= 0) throw bad("smpls must be > 0");
      if (Double.isNaN(alpha)) throw bad("alpha must be a number");
      return new Options(this);
    }

    private static IllegalArgumentException bad(String message) {
      return new IllegalArgumentException(message);
    }
  }
}
