package vandrel;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNotEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.util.ArrayList;
import java.util.List;
import org.junit.jupiter.api.Test;
import vandrel.PatternSpectrum.Cell;

/** The value types of the typed API: patterns and pattern spectra. */
class ValuesTest {
  static final PatternKind SET = PatternKind.SET;
  static final PatternKind PERM = PatternKind.PERMUTATION;
  static final PatternKind SEQ = PatternKind.SEQUENCE;

  // Catches set items kept in input order (equal sets would differ), ordered items re-sorted,
  // equality that ignores the kind, the order or the support, and a hash that disagrees.
  @Test
  void patternEqualityFollowsKindOrderAndSupport() {
    Object[][] cases = { // a, b, equal?
      {new Pattern(new int[] {3, 1, 2}, 4, SET), new Pattern(new int[] {1, 2, 3}, 4, SET), true},
      {new Pattern(new int[] {3, 1, 2}, 4, PERM), new Pattern(new int[] {1, 2, 3}, 4, PERM), false},
      {new Pattern(new int[] {3, 1, 2}, 4, PERM), new Pattern(new int[] {3, 1, 2}, 4, PERM), true},
      {new Pattern(new int[] {1, 2}, 4, SET), new Pattern(new int[] {1, 2}, 4, PERM), false},
      {new Pattern(new int[] {1, 2}, 4, SET), new Pattern(new int[] {1, 2}, 5, SET), false},
      {new Pattern(new int[] {1, 1}, 2, SEQ), new Pattern(new int[] {1, 1}, 2, SEQ), true},
      {new Pattern(new int[] {1, 2}, 2, SEQ), new Pattern(new int[] {1, 2, 2}, 2, SEQ), false},
    };
    for (Object[] c : cases) {
      Pattern a = (Pattern) c[0], b = (Pattern) c[1];
      if ((Boolean) c[2]) {
        assertEquals(a, b);
        assertEquals(a.hashCode(), b.hashCode());
        assertEquals(a.toString(), b.toString());
      } else {
        assertNotEquals(a, b);
      }
    }
    assertArrayEquals(new int[] {1, 2, 3}, new Pattern(new int[] {3, 1, 2}, 4, SET).items());
    assertArrayEquals(new int[] {3, 1, 2}, new Pattern(new int[] {3, 1, 2}, 4, PERM).items());
  }

  // Catches a pattern whose items change with the caller's array or through items().
  @Test
  void patternIsImmutable() {
    int[] items = {5, 2};
    Pattern p = new Pattern(items, 3, PERM);
    items[0] = 9;
    p.items()[1] = 9;
    assertArrayEquals(new int[] {5, 2}, p.items());
    assertEquals(2, p.size());
    assertEquals(5, p.item(0));
    assertTrue(p.within(2, 7, 5));
    assertFalse(p.within(2, 7));
  }

  // Catches malformed patterns being accepted: empty, negative items or support, repeated
  // items in a set or permutation.
  @Test
  void malformedPatternsAreRejected() {
    Object[][] cases = {
      {new int[0], 1, SET}, {new int[] {-1}, 1, SET}, {new int[] {1}, -1, SEQ},
      {new int[] {2, 1, 2}, 1, SET}, {new int[] {2, 1, 2}, 1, PERM},
    };
    for (Object[] c : cases)
      assertThrows(IllegalArgumentException.class,
          () -> new Pattern((int[]) c[0], (Integer) c[1], (PatternKind) c[2]));
    assertThrows(NullPointerException.class, () -> new Pattern(null, 1, SET));
    assertThrows(NullPointerException.class, () -> new Pattern(new int[] {1}, 1, null));
  }

  // Catches a wrong text form: braces for sets, parentheses for ordered patterns.
  @Test
  void patternText() {
    assertEquals("{1, 4, 7}: 12", new Pattern(new int[] {7, 1, 4}, 12, SET).toString());
    assertEquals("(4, 1, 4): 3", new Pattern(new int[] {4, 1, 4}, 3, SEQ).toString());
  }

  static PatternSpectrum sample() {
    List<Cell> cells = new ArrayList<>(List.of(
        new Cell(3, 4, 1), new Cell(2, 9, 0.5), new Cell(2, 5, 3), new Cell(2, 7, 0),
        new Cell(4, 2, 0.25), new Cell(2, 6, 2)));
    return PatternSpectrum.of(cells);
  }

  // Catches cells out of order, zero cells kept, a lookup that misses a cell or finds one in
  // another size, and a tail sum that starts at the wrong support or runs into the next size.
  @Test
  void spectrumLookupAndOrder() {
    PatternSpectrum s = sample();
    List<String> order = new ArrayList<>();
    for (Cell c : s) order.add(c.size() + "/" + c.support());
    assertEquals(List.of("2/5", "2/6", "2/9", "3/4", "4/2"), order);
    assertEquals(5, s.cellCount());
    double[][] lookups = { // size, support, count, count at least
      {2, 5, 3, 5.5}, {2, 6, 2, 2.5}, {2, 7, 0, 0.5}, {2, 9, 0.5, 0.5}, {2, 10, 0, 0},
      {2, 0, 0, 5.5}, {3, 4, 1, 1}, {3, 5, 0, 0}, {3, 1, 0, 1}, {4, 2, 0.25, 0.25},
      {1, 5, 0, 0}, {5, 0, 0, 0},
    };
    for (double[] l : lookups) {
      assertEquals(l[2], s.count((int) l[0], (int) l[1]), "count " + l[0] + "/" + l[1]);
      assertEquals(l[3], s.countAtLeast((int) l[0], (int) l[1]), "at least " + l[0] + "/" + l[1]);
    }
    assertEquals("[2/5: 3.0, 2/6: 2.0, 2/9: 0.5, 3/4: 1.0, 4/2: 0.25]", s.toString());
    assertEquals(s, PatternSpectrum.of(s.cells()));
    assertTrue(PatternSpectrum.empty().isEmpty());
    assertEquals(0, PatternSpectrum.empty().countAtLeast(2, 0));
  }

  // Catches a spectrum built with two counts for one cell, or cells out of their range.
  @Test
  void malformedSpectraAreRejected() {
    assertThrows(IllegalArgumentException.class,
        () -> PatternSpectrum.of(List.of(new Cell(2, 3, 1), new Cell(2, 3, 2))));
    double[][] cells = {{0, 1, 1}, {1, -1, 1}, {1, 1, -1}, {1, 1, Double.NaN},
        {1, 1, Double.POSITIVE_INFINITY}};
    for (double[] c : cells)
      assertThrows(IllegalArgumentException.class, () -> new Cell((int) c[0], (int) c[1], c[2]));
    assertThrows(UnsupportedOperationException.class,
        () -> sample().cells().add(new Cell(9, 9, 9)));
  }
}
