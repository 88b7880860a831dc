package vandrel;

import java.util.Arrays;
import java.util.Objects;

/**
 * The settings of a mining run and of the spectra computed with it: what is mined (window width,
 * target, pattern kind, support and size limits, border, a bound on the patterns returned), how
 * (search variant), and how surrogate and estimated spectra are made. Immutable; built with
 * {@link #builder(double)}, which checks the values when {@link Builder#build()} is called, and
 * changed through {@link #toBuilder()}.
 *
 * <pre>{@code
 * Options o = Options.builder(0.003)         // window width, in the unit of the event times
 *     .minSupport(10).minSize(3)              // closed patterns by default
 *     .count(200).seed(1)                     // 200 surrogates, dithered by default
 *     .build();
 * }</pre>
 *
 * <p>The defaults and the checks are the engine's, shared with the command and the Python module
 * (there as {@code --min-size} and {@code min_size}; here {@code minSize}): closed set patterns
 * of at least 2 items and support 2, the engine's default surrogate method ({@link
 * SurrogateMethod#SHIFT}) with a jitter of 10 times the width, 1000 surrogates. All times (width,
 * jitter, window, block length) are in the unit of the event times.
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
  private final long maxPatterns;
  private final int count;
  private final SurrogateMethod method;
  private final Density density;
  private final double jitter;
  private final double blockLength;
  private final double tStart;
  private final double tStop;
  private final long seed;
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
    maxSize = b.maxSize == 0 ? Integer.MAX_VALUE : b.maxSize;
    border = b.border == null ? null : b.border.clone();
    search = b.search;
    maxPatterns = b.maxPatterns;
    count = b.count;
    method = b.method;
    density = b.density;
    jitter = b.jitter;
    blockLength = b.blockLength;
    tStart = b.tStart;
    tStop = b.tStop;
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
   *     event of one occurrence of a pattern, in the unit of the event times; finite and at
   *     least 0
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
    b.maxPatterns = maxPatterns;
    b.count = count;
    b.method = method;
    b.density = density;
    b.jitter = jitter;
    b.blockLength = blockLength;
    b.tStart = tStart;
    b.tStop = tStop;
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

  /** @return the most patterns {@link Vandrel#mine} returns; 0 for no bound */
  public long maxPatterns() {
    return maxPatterns;
  }

  /** @return the number of surrogate data sets mined for a surrogate spectrum */
  public int count() {
    return count;
  }

  /** @return how surrogate data sets are made */
  public SurrogateMethod method() {
    return method;
  }

  /** @return the distribution of the surrogates' jitter */
  public Density density() {
    return density;
  }

  /**
   * Returns the jitter as set.
   *
   * @return the width of the surrogates' jitter; NaN when not set (then {@link #jitterUsed()})
   */
  public double jitter() {
    return jitter;
  }

  /**
   * Returns the jitter that surrogate runs use: the one set, or the engine's default multiple of
   * the width.
   *
   * @return the jitter in use
   */
  public double jitterUsed() {
    return Double.isNaN(jitter) ? Engine.defaultJitterFactor() * width : jitter;
  }

  /** @return the block length of {@link SurrogateMethod#BLOCK_PERMUTE}; NaN when not set */
  public double blockLength() {
    return blockLength;
  }

  /** @return the start of the surrogates' time window; -infinity: the floor of the earliest event */
  public double tStart() {
    return tStart;
  }

  /** @return the end of the surrogates' time window; +infinity: the ceiling of the latest event */
  public double tStop() {
    return tStop;
  }

  /** @return the seed of the surrogates and of the complex estimate; 0: one is drawn per call */
  public long seed() {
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

  /** @return the rate weight of the estimate: 0 for the simple estimate */
  public double alpha() {
    return alpha;
  }

  /** The long settings for {@link Engine}, with the seed given (the drawn one, or this one). */
  long[] ints(long seedUsed) {
    long[] l = new long[Engine.L_LENGTH];
    l[Engine.L_TARGET] = target.ordinal();
    l[Engine.L_KIND] = kind.ordinal();
    l[Engine.L_MIN_SUPPORT] = minSupport;
    l[Engine.L_MIN_SIZE] = minSize;
    l[Engine.L_MAX_SIZE] = maxSize == Integer.MAX_VALUE ? 0 : maxSize;
    l[Engine.L_SEARCH] = search.ordinal();
    l[Engine.L_MAX_PATTERNS] = maxPatterns;
    l[Engine.L_COUNT] = count;
    l[Engine.L_METHOD] = method.ordinal();
    l[Engine.L_DENSITY] = density.ordinal();
    l[Engine.L_SEED] = seedUsed;
    l[Engine.L_THREADS] = threads;
    l[Engine.L_SAMPLES] = samples;
    l[Engine.L_EQUIV] = equiv;
    return l;
  }

  /** The double settings for {@link Engine}. */
  double[] reals() {
    double[] d = new double[Engine.D_LENGTH];
    d[Engine.D_WIDTH] = width;
    d[Engine.D_JITTER] = jitter;
    d[Engine.D_BLOCK] = blockLength;
    d[Engine.D_T_START] = tStart;
    d[Engine.D_T_STOP] = tStop;
    d[Engine.D_ALPHA] = alpha;
    return d;
  }

  /** Options are equal when every setting is. */
  @Override
  public boolean equals(Object o) {
    return o instanceof Options x
        && Arrays.equals(ints(seed), x.ints(x.seed))
        && Arrays.equals(reals(), x.reals())
        && Arrays.equals(border, x.border);
  }

  @Override
  public int hashCode() {
    return Objects.hash(Arrays.hashCode(ints(seed)), Arrays.hashCode(reals()),
        Arrays.hashCode(border));
  }

  /** Returns the mining settings as text, for logs and messages. */
  @Override
  public String toString() {
    return "Options[width " + width + ", " + target + " " + kind + ", support >= " + minSupport
        + ", size " + minSize + ".." + (maxSize == Integer.MAX_VALUE ? "" : maxSize)
        + (border == null ? "" : ", border " + Arrays.toString(border))
        + ", search " + search + (maxPatterns == 0 ? "" : ", at most " + maxPatterns)
        + "; " + count + " " + method + " surrogates" + (seed == 0 ? "" : ", seed " + seed)
        + "]";
  }

  /**
   * Builds {@link Options}. Setters return the builder; {@link #build()} checks the values with
   * the engine's checks and messages and throws for the first bad one.
   */
  public static final class Builder {
    private double width;
    private Target target = Target.CLOSED;
    private PatternKind kind = PatternKind.SET;
    private int minSupport = 2;
    private int minSize = 2;
    private int maxSize = Integer.MAX_VALUE;
    private int[] border;
    private Search search = Search.AUTO;
    private long maxPatterns;
    private int count = 1000;
    private SurrogateMethod method = SurrogateMethod.valueOf(Engine.defaultMethod());
    private Density density = Density.UNIFORM;
    private double jitter = Double.NaN;
    private double blockLength = Double.NaN;
    private double tStart = Double.NEGATIVE_INFINITY;
    private double tStop = Double.POSITIVE_INFINITY;
    private long seed;
    private int threads;
    private int equiv = 1000;
    private int samples = 1000;
    private double alpha;

    private Builder() {}

    /**
     * Sets the window width.
     *
     * @param width in the unit of the event times; finite and at least 0
     * @return this builder
     */
    public Builder width(double width) {
      this.width = width;
      return this;
    }

    /**
     * Sets which patterns are reported; default {@link Target#CLOSED}.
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
     * @param minSupport at least 1
     * @return this builder
     */
    public Builder minSupport(int minSupport) {
      this.minSupport = minSupport;
      return this;
    }

    /**
     * Sets the smallest number of items of a reported pattern; default 2.
     *
     * @param minSize at least 1
     * @return this builder
     */
    public Builder minSize(int minSize) {
      this.minSize = minSize;
      return this;
    }

    /**
     * Sets the largest number of items of a reported pattern; default: no limit.
     *
     * @param maxSize at least the minimum size; 0 or {@link Integer#MAX_VALUE} for no limit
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
     * @param minSupports element k is the smallest support of reported patterns of k items
     *     (0 restricts nothing); sizes beyond its end are not restricted. Copied; null for none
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
     * Bounds the number of patterns that {@link Vandrel#mine} returns; default 0, no bound. When
     * more patterns exist, the search stops after this many and the list returned says so
     * ({@link PatternList#truncated()}).
     *
     * @param maxPatterns at least 0; 0 for no bound
     * @return this builder
     */
    public Builder maxPatterns(long maxPatterns) {
      this.maxPatterns = maxPatterns;
      return this;
    }

    /**
     * Sets the number of surrogate data sets of a surrogate spectrum; default 1000.
     *
     * @param count at least 1
     * @return this builder
     */
    public Builder count(int count) {
      this.count = count;
      return this;
    }

    /**
     * Sets the number of surrogate data sets; the former name of {@link #count(int)}.
     *
     * @param count at least 1
     * @return this builder
     * @deprecated use {@link #count(int)}, the name the checks use
     */
    @Deprecated
    public Builder surrogates(int count) {
      return count(count);
    }

    /**
     * Sets how surrogate data sets are made; default the engine's, {@link
     * SurrogateMethod#SHIFT}.
     *
     * @param method the surrogate method
     * @return this builder
     */
    public Builder method(SurrogateMethod method) {
      this.method = Objects.requireNonNull(method, "method");
      return this;
    }

    /**
     * Sets how surrogate data sets are made; the former name of {@link #method}.
     *
     * @param method the surrogate method
     * @return this builder
     * @deprecated use {@link #method(SurrogateMethod)}, the name the checks use
     */
    @Deprecated
    public Builder surrogateMethod(SurrogateMethod method) {
      return method(method);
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
     * Sets the width of the surrogates' jitter; by default 10 times the window width.
     *
     * @param jitter in the unit of the event times; finite and at least 0, above 0 for {@link
     *     SurrogateMethod#DITHER} and {@link SurrogateMethod#SHIFT}; NaN for the default
     * @return this builder
     */
    public Builder jitter(double jitter) {
      this.jitter = jitter;
      return this;
    }

    /**
     * Sets the width of the surrogates' jitter; the former name of {@link #jitter(double)}.
     *
     * @param sigma the jitter
     * @return this builder
     * @deprecated use {@link #jitter(double)}, the name all doors use
     */
    @Deprecated
    public Builder sigma(double sigma) {
      return jitter(sigma);
    }

    /**
     * Sets the start of the surrogates' time window: earlier events are left out of the
     * surrogate spectrum, and jittered times wrap around inside the window. Default: the floor
     * of the earliest event.
     *
     * @param tStart the start; infinite for the data's
     * @return this builder
     */
    public Builder tStart(double tStart) {
      this.tStart = tStart;
      return this;
    }

    /**
     * Sets the end of the surrogates' time window. Default: the ceiling of the latest event.
     *
     * @param tStop the end; infinite for the data's; above {@link #tStart(double)}
     * @return this builder
     */
    public Builder tStop(double tStop) {
      this.tStop = tStop;
      return this;
    }

    /**
     * Sets both ends of the surrogates' time window, as {@link #tStart(double)} and {@link
     * #tStop(double)} do.
     *
     * @param tStart the start; infinite for the data's
     * @param tStop the end; infinite for the data's
     * @return this builder
     */
    public Builder window(double tStart, double tStop) {
      return tStart(tStart).tStop(tStop);
    }

    /**
     * Sets the block length of {@link SurrogateMethod#BLOCK_PERMUTE}, which needs one; default
     * none.
     *
     * @param length in the unit of the event times; finite and above 0 (NaN: none)
     * @return this builder
     */
    public Builder blockLength(double length) {
      this.blockLength = length;
      return this;
    }

    /**
     * Sets the seed of the surrogates and of the complex estimate; default 0, which draws a
     * seed for every call and returns it with the result ({@link PatternSpectrum#seed()}). A
     * seed fixes a surrogate spectrum whatever the thread count, search variant or machine.
     *
     * @param seed at least 0; 0 to draw one
     * @return this builder
     */
    public Builder seed(long seed) {
      this.seed = seed;
      return this;
    }

    /**
     * Sets the number of threads that mine surrogates; default 0, one per processor. It does
     * not change the result.
     *
     * @param threads 0 to 256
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
     * @param equiv at least 1
     * @return this builder
     */
    public Builder equiv(int equiv) {
      this.equiv = equiv;
      return this;
    }

    /**
     * Sets the number of sampled patterns per size of the complex estimate; default 1000.
     *
     * @param samples at least 1
     * @return this builder
     */
    public Builder samples(int samples) {
      this.samples = samples;
      return this;
    }

    /**
     * Sets the rate weight of the estimate; default 0, the simple estimate (all patterns of a
     * size equally likely); above 0 the complex estimate, which draws pattern probabilities from
     * the trains' event rates, moved towards uniform rates for values below 1.
     *
     * @param alpha finite and at least 0
     * @return this builder
     */
    public Builder alpha(double alpha) {
      this.alpha = alpha;
      return this;
    }

    /**
     * Checks the settings with the engine's checks and builds the options: the mining and
     * estimate settings, and every surrogate setting on its own. The rules between surrogate
     * settings and the width (a jitter above 0 for the jittering methods, a block length for
     * {@link SurrogateMethod#BLOCK_PERMUTE}, {@code tStart} below {@code tStop}) are checked when
     * a surrogate spectrum is asked for, with the same messages, so that options for mining
     * alone (a width of 0, say) need no surrogate settings.
     *
     * @return the options
     * @throws IllegalArgumentException for the first bad setting, e.g. "minSize must be an
     *     integer from 1 to 2147483647"
     */
    public Options build() {
      Options o = new Options(this);
      double[] d = o.reals();
      long[] l = o.ints(seed);
      String bad = Engine.validate(Engine.MINING, l, d, border);
      if (bad == null) bad = Engine.validate(Engine.ESTIMATE, l, d, border);
      if (bad == null) bad = Engine.check(Engine.P_COUNT, count);
      if (bad == null && !Double.isNaN(jitter)) bad = Engine.check(Engine.P_JITTER, jitter);
      if (bad == null && !Double.isNaN(blockLength))
        bad = Engine.check(Engine.P_BLOCK, blockLength);
      if (bad == null) bad = Engine.check(Engine.P_T_START, tStart);
      if (bad == null) bad = Engine.check(Engine.P_T_STOP, tStop);
      if (bad == null) bad = Engine.check(Engine.P_SEED, seed);
      if (bad == null) bad = Engine.check(Engine.P_THREADS, threads);
      if (bad != null) throw new IllegalArgumentException(bad);
      return o;
    }
  }
}
