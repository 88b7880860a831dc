package vandrel;

import java.util.AbstractList;
import java.util.List;
import java.util.RandomAccess;

/**
 * The patterns a mining run returned, in the order {@link Vandrel#mine} documents, and whether
 * the bound on their number ({@link Options#maxPatterns()}) cut the run short. Immutable.
 */
public final class PatternList extends AbstractList<Pattern> implements RandomAccess {
  private final List<Pattern> patterns;
  private final boolean truncated;

  PatternList(List<Pattern> patterns, boolean truncated) {
    this.patterns = List.copyOf(patterns);
    this.truncated = truncated;
  }

  /**
   * Tells whether the run stopped at the bound on patterns while more patterns existed; the list
   * then holds the first {@link Options#maxPatterns()} patterns the search found (which ones
   * depends on the search, not on chance).
   *
   * @return true if patterns are missing from the list
   */
  public boolean truncated() {
    return truncated;
  }

  @Override
  public Pattern get(int index) {
    return patterns.get(index);
  }

  @Override
  public int size() {
    return patterns.size();
  }
}
