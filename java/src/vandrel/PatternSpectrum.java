package vandrel;

import java.util.ArrayList;
import java.util.Collection;
import java.util.Collections;
import java.util.Comparator;
import java.util.Iterator;
import java.util.List;
import java.util.Objects;

/**
 * A pattern spectrum: for every pattern size and support, how many patterns were found. Only
 * cells with a nonzero count are held; every other cell counts 0. The counts of a spectrum of the
 * data are whole numbers; those of a surrogate spectrum are averages over the surrogates, and
 * those of an estimated spectrum are expected counts.
 *
 * <p>A spectrum made by {@link Vandrel} also carries the options that made it ({@link
 * #options()}); a surrogate spectrum the number of surrogates ({@link #surrogates()}), the seed
 * used ({@link #seed()}, with which the same options give the same spectrum again) and, per
 * pattern size, how many surrogates had each largest support ({@link #maxSupports()}, {@link
 * #exceed(int, int)}): the counts that the significance test needs.
 *
 * <p>Instances are immutable. Iteration and {@link #cells()} visit the cells by ascending size
 * and, within a size, by ascending support. A count of 2^64 or more (possible for all-pattern
 * spectra of many synchronous trains) is held as 2^64 = 1.8446744073709552E19.
 */
public final class PatternSpectrum implements Iterable<PatternSpectrum.Cell> {
  /**
   * One cell of a spectrum.
   *
   * @param size the number of items of the patterns counted
   * @param support their support
   * @param count how many patterns have this size and support (an average or an expected count
   *     for spectra of chance patterns)
   */
  public record Cell(int size, int support, double count) {
    /**
     * Creates a cell.
     *
     * @param size the pattern size, at least 1
     * @param support the support, at least 0
     * @param count the number of patterns, finite and at least 0
     * @throws IllegalArgumentException if {@code size} is below 1, {@code support} is negative, or
     *     {@code count} is negative, infinite or NaN
     */
    public Cell {
      if (size < 1) throw new IllegalArgumentException("size must be > 0");
      if (support < 0) throw new IllegalArgumentException("support must be >= 0");
      if (!(count >= 0) || Double.isInfinite(count))
        throw new IllegalArgumentException("count must be finite and >= 0");
    }
  }

  /**
   * One row of the histogram of a surrogate spectrum: how many surrogates had {@code support}
   * as the largest support of a pattern of {@code size} items.
   *
   * @param size the pattern size
   * @param support the largest support among the surrogate's patterns of that size, at least 1
   * @param surrogates the number of surrogates with that largest support
   */
  public record MaxSupport(int size, int support, long surrogates) {}

  private static final Comparator<Cell> ORDER =
      Comparator.comparingInt(Cell::size).thenComparingInt(Cell::support);

  private static final PatternSpectrum EMPTY = new PatternSpectrum(List.of());

  private final List<Cell> cells; // ascending by (size, support), nonzero counts only
  private final Options options; // null when not made by this library
  private final long surrogates;
  private final long seed;
  private final List<MaxSupport> maxSupports; // ascending by (size, support)
  private final long[] chance; // the engine's export of a surrogate run, or null

  private PatternSpectrum(List<Cell> sorted) {
    this(sorted, null, 0, 0, List.of(), null);
  }

  private PatternSpectrum(List<Cell> sorted, Options options, long surrogates, long seed,
      List<MaxSupport> maxSupports, long[] chance) {
    this.cells = Collections.unmodifiableList(sorted);
    this.options = options;
    this.surrogates = surrogates;
    this.seed = seed;
    this.maxSupports = List.copyOf(maxSupports);
    this.chance = chance;
  }

  /**
   * Builds a spectrum from cells given in any order. Cells with a count of 0 are left out.
   *
   * @param cells the cells; no two may have the same size and support
   * @return the spectrum
   * @throws NullPointerException if {@code cells} or one of them is null
   * @throws IllegalArgumentException if two cells have the same size and support
   */
  public static PatternSpectrum of(Collection<Cell> cells) {
    List<Cell> sorted = new ArrayList<>(cells.size());
    for (Cell c : cells) if (Objects.requireNonNull(c, "cell").count() > 0) sorted.add(c);
    sorted.sort(ORDER);
    for (int i = 1; i < sorted.size(); i++)
      if (ORDER.compare(sorted.get(i - 1), sorted.get(i)) == 0)
        throw new IllegalArgumentException(
            "two cells for size " + sorted.get(i).size() + " and support " + sorted.get(i).support());
    return new PatternSpectrum(sorted);
  }

  /**
   * Returns the spectrum without any cell.
   *
   * @return an empty spectrum
   */
  public static PatternSpectrum empty() {
    return EMPTY;
  }

  /** The cells of the three-array form of the natives (sizes, supports, values), in order. */
  private static List<Cell> cellsOf(Object[] r) {
    int[] sizes = (int[]) r[0];
    int[] supps = (int[]) r[1];
    double[] vals = (double[]) r[2];
    List<Cell> cells = new ArrayList<>(sizes.length);
    for (int i = 0; i < sizes.length; i++)
      if (vals[i] > 0) cells.add(new Cell(sizes[i], supps[i], vals[i]));
    return cells;
  }

  /** A spectrum of the data or an estimate, from {@link Engine#spectrum}. */
  static PatternSpectrum fromEngine(Object[] r, Options options) {
    return new PatternSpectrum(cellsOf(r), options, 0, ((long[]) r[3])[0], List.of(), null);
  }

  /** A surrogate spectrum, from {@link Engine#surrogates}. */
  static PatternSpectrum fromChance(Object[] r, Options options) {
    int[] zs = (int[]) r[3], ms = (int[]) r[4];
    long[] ns = (long[]) r[5], meta = (long[]) r[6];
    List<MaxSupport> rows = new ArrayList<>(zs.length);
    for (int i = 0; i < zs.length; i++) rows.add(new MaxSupport(zs[i], ms[i], ns[i]));
    return new PatternSpectrum(cellsOf(r), options, meta[0], meta[1], rows, (long[]) r[7]);
  }

  /**
   * Returns the cells with a nonzero count.
   *
   * @return an unmodifiable list, by ascending size and then ascending support
   */
  public List<Cell> cells() {
    return cells;
  }

  /** Iterates over the cells with a nonzero count, by ascending size and then support. */
  @Override
  public Iterator<Cell> iterator() {
    return cells.iterator();
  }

  /**
   * Returns the number of cells with a nonzero count.
   *
   * @return the number of cells held
   */
  public int cellCount() {
    return cells.size();
  }

  /**
   * Tells whether the spectrum counts no pattern at all.
   *
   * @return true if every cell counts 0
   */
  public boolean isEmpty() {
    return cells.isEmpty();
  }

  /** Index of the first cell at or after (size, support) in the order of the cells. */
  private int lowerBound(int size, int support) {
    int lo = 0, hi = cells.size();
    while (lo < hi) {
      int mid = (lo + hi) >>> 1;
      Cell c = cells.get(mid);
      if (c.size() < size || (c.size() == size && c.support() < support)) lo = mid + 1;
      else hi = mid;
    }
    return lo;
  }

  /**
   * Returns the count of one cell.
   *
   * @param size pattern size
   * @param support pattern support
   * @return the number of patterns of this size and support; 0 for a cell not held
   */
  public double count(int size, int support) {
    int i = lowerBound(size, support);
    if (i < cells.size() && cells.get(i).size() == size && cells.get(i).support() == support)
      return cells.get(i).count();
    return 0;
  }

  /**
   * Returns the number of patterns of a size whose support is at least a given value: the sum of
   * the counts of the cells (size, s) with s &gt;= {@code support}.
   *
   * @param size pattern size
   * @param support the smallest support counted
   * @return the summed count; 0 if no such cell is held
   */
  public double countAtLeast(int size, int support) {
    double sum = 0;
    for (int i = lowerBound(size, support); i < cells.size() && cells.get(i).size() == size; i++)
      sum += cells.get(i).count();
    return sum;
  }

  /**
   * Returns the options that made this spectrum.
   *
   * @return the options of the {@link Vandrel} call that made it; null for a spectrum built
   *     with {@link #of}
   */
  public Options options() {
    return options;
  }

  /**
   * Returns the number of surrogates behind a surrogate spectrum.
   *
   * @return the surrogates completed (fewer than {@link Options#count()} only for the partial
   *     spectrum of an aborted run); 0 for other spectra
   */
  public long surrogates() {
    return surrogates;
  }

  /**
   * Returns the seed used: given in the options or drawn for the call.
   *
   * @return the seed of a surrogate spectrum or a complex estimate; 0 for other spectra
   */
  public long seed() {
    return seed;
  }

  /**
   * Returns the histogram of the largest supports of a surrogate spectrum: per pattern size,
   * how many surrogates had each largest support. Surrogates without a pattern of a size are
   * not listed ({@link #surrogates()} minus the size's rows).
   *
   * @return rows by ascending size, then support; empty for other spectra
   */
  public List<MaxSupport> maxSupports() {
    return maxSupports;
  }

  /**
   * Returns how many surrogates had at least one pattern of a size with at least a support.
   *
   * @param size the pattern size
   * @param support the smallest support counted
   * @return the number of such surrogates; 0 for spectra other than surrogate spectra
   */
  public long exceed(int size, int support) {
    long n = 0;
    for (MaxSupport m : maxSupports) if (m.size() == size && m.support() >= support) n += m.surrogates();
    return n;
  }

  /** The engine's form of a surrogate spectrum, or null. */
  long[] chance() {
    return chance;
  }

  /** Two spectra are equal when they hold the same cells with the same counts. */
  @Override
  public boolean equals(Object o) {
    return o instanceof PatternSpectrum s && cells.equals(s.cells);
  }

  @Override
  public int hashCode() {
    return cells.hashCode();
  }

  /** Returns the cells as text, "size/support: count" each, in their order. */
  @Override
  public String toString() {
    StringBuilder sb = new StringBuilder("[");
    for (Cell c : cells) {
      if (sb.length() > 1) sb.append(", ");
      sb.append(c.size()).append('/').append(c.support()).append(": ").append(c.count());
    }
    return sb.append(']').toString();
  }
}
