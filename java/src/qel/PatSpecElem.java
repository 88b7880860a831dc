package qel;

/**
 * One cell of a pattern spectrum: the number (or average number) of patterns found with a given
 * size and support. Instances are immutable.
 */
public final class PatSpecElem {
  private final int size;
  private final int support;
  private final double value;

  /**
   * Creates a spectrum cell.
   *
   * @param size number of items of the patterns counted in this cell
   * @param support support of the patterns counted in this cell
   * @param value number of such patterns (an average for spectra of surrogate data)
   */
  public PatSpecElem(int size, int support, double value) {
    this.size = size;
    this.support = support;
    this.value = value;
  }

  /**
   * Returns the pattern size of this cell.
   *
   * @return the number of items of the patterns counted here
   */
  public int size() {
    return size;
  }

  /**
   * Returns the support of this cell.
   *
   * @return the support of the patterns counted here
   */
  public int support() {
    return support;
  }

  /**
   * Returns the value of this cell.
   *
   * @return the number (or average number) of patterns with this size and support
   */
  public double value() {
    return value;
  }

  /**
   * Two cells are equal when size, support and value are equal (values compared as by
   * {@link Double#compare}).
   */
  @Override
  public boolean equals(Object o) {
    if (this == o) return true;
    if (!(o instanceof PatSpecElem)) return false;
    PatSpecElem e = (PatSpecElem) o;
    return size == e.size && support == e.support && Double.compare(value, e.value) == 0;
  }

  @Override
  public int hashCode() {
    return (31 * size + support) * 31 + Double.hashCode(value);
  }

  /** Returns the cell as "(size, support): value". */
  @Override
  public String toString() {
    return "(" + size + ", " + support + "): " + value;
  }
}
