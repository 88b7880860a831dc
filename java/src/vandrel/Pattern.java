package vandrel;

import java.util.Arrays;
import java.util.Objects;

/**
 * A mined pattern: its items, its support and its kind.
 *
 * <p>The items are train indices: item {@code i} is the train at index {@code i} of the data.
 * For {@link PatternKind#SET} they are in ascending order (the constructor sorts them); for the
 * ordered kinds they are in the order of their events in time, and a {@link
 * PatternKind#SEQUENCE} may hold an item more than once. The array is copied on the way in and
 * out, so a pattern is immutable.
 *
 * @param items the items; for sets in ascending order, for ordered kinds in time order
 * @param support the number of occurrences of the pattern in which no event takes part twice
 * @param kind the kind of pattern
 */
public record Pattern(int[] items, int support, PatternKind kind) {
  /**
   * Creates a pattern.
   *
   * @param items the items (copied); a set's are sorted ascending
   * @param support the support, at least 0
   * @param kind the kind of pattern
   * @throws NullPointerException if {@code items} or {@code kind} is null
   * @throws IllegalArgumentException if {@code items} is empty or holds a negative index, a
   *     set or permutation holds an item twice, or {@code support} is negative
   */
  public Pattern {
    Objects.requireNonNull(kind, "kind");
    items = Objects.requireNonNull(items, "items").clone();
    if (items.length == 0) throw new IllegalArgumentException("a pattern has at least one item");
    if (support < 0) throw new IllegalArgumentException("support must be >= 0");
    for (int item : items)
      if (item < 0) throw new IllegalArgumentException("items must be >= 0");
    if (kind == PatternKind.SET) Arrays.sort(items);
    if (kind != PatternKind.SEQUENCE) {
      int[] sorted = kind == PatternKind.SET ? items : items.clone();
      Arrays.sort(sorted);
      for (int i = 1; i < sorted.length; i++)
        if (sorted[i] == sorted[i - 1])
          throw new IllegalArgumentException("item " + sorted[i] + " occurs twice in a " + kind);
    }
  }

  /**
   * Returns a copy of the items.
   *
   * @return the items; for sets in ascending order, for ordered kinds in time order
   */
  @Override
  public int[] items() {
    return items.clone();
  }

  /**
   * Returns the number of items of the pattern (counting repeated items of a sequence).
   *
   * @return the pattern's size
   */
  public int size() {
    return items.length;
  }

  /**
   * Returns the item at a position.
   *
   * @param index the position, from 0
   * @return the train index of the item at that position
   * @throws IndexOutOfBoundsException if {@code index} is not below {@link #size()}
   */
  public int item(int index) {
    return items[index];
  }

  /**
   * Tells whether every item of this pattern is one of the given items.
   *
   * @param set train indices, in any order
   * @return true if each item of the pattern occurs in {@code set}
   */
  public boolean within(int... set) {
    for (int item : items) {
      boolean found = false;
      for (int s : set) found |= s == item;
      if (!found) return false;
    }
    return true;
  }

  /** Two patterns are equal when they have the same kind, the same items in order and the same support. */
  @Override
  public boolean equals(Object o) {
    return o instanceof Pattern p
        && kind == p.kind
        && support == p.support
        && Arrays.equals(items, p.items);
  }

  @Override
  public int hashCode() {
    return (31 * kind.hashCode() + Arrays.hashCode(items)) * 31 + support;
  }

  /**
   * Returns the pattern as text: a set as "{1, 4, 7}: 12", an ordered pattern as "(4, 1, 7):
   * 12", the number after the colon being the support.
   */
  @Override
  public String toString() {
    StringBuilder sb = new StringBuilder(kind == PatternKind.SET ? "{" : "(");
    for (int i = 0; i < items.length; i++) sb.append(i > 0 ? ", " : "").append(items[i]);
    return sb.append(kind == PatternKind.SET ? "}: " : "): ").append(support).toString();
  }
}
