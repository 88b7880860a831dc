package vandrel;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.util.ArrayList;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;
import java.util.Random;
import org.junit.jupiter.api.Test;
import qel.PatSpecElem;

/** Every set-search variant against the brute-force reference on random data. */
class CrossCheckTest {
  // Search variants that must all find the same patterns: algo x mode bits (no perfect-extension
  // pruning, no candidate re-sorting, sorted filter for the repository search).
  static final int[][] VARIANTS = {
    {0, 0}, {1, 0}, {1, 0x02}, {2, 0}, {2, 0x02}, {2, 0x04}, {2, 0x06}, {3, 0}, {3, 0x02},
    {3, 0x200}, {3, 0x206}, {0, 0x200},
  };

  // Catches any search variant that loses, invents or miscounts a pattern, mishandles closed
  // or maximal selection, size limits or the border, or reports items under their internal
  // (renumbered) ids instead of their train index; and a spectrum ('#' arrays, '=' objects)
  // that disagrees with the patterns.
  @Test
  void allVariantsMatchTheReference() throws Exception {
    Random rng = new Random(7);
    int multi = 0; // rounds whose reference holds a pattern of two or more items
    for (int round = 0; round < 150; round++) {
      int n = rng.nextInt(8); // 0..7 trains
      double[][] trains = Reference.randomTrains(rng, n);
      double width = rng.nextInt(5) * 0.25;
      int target = rng.nextInt(3);
      int smin = 1 + rng.nextInt(4);
      int zmin = 1 + rng.nextInt(3);
      int zmax = rng.nextInt(3) == 0 ? 0 : zmin + rng.nextInt(4);
      int[] border = null;
      if (rng.nextBoolean()) {
        border = new int[rng.nextInt(6)];
        for (int i = 0; i < border.length; i++) border[i] = rng.nextInt(6) - 1;
      }
      List<String> want = Reference.mine(trains, width, target, smin, zmin, zmax, border);
      if (want.stream().anyMatch(p -> p.contains(","))) multi++;
      String what =
          String.format(
              "round %d: n %d width %.2f target %d smin %d zmin %d zmax %d border %s",
              round, n, width, target, smin, zmin, zmax, java.util.Arrays.toString(border));
      for (int[] v : VARIANTS) {
        Object r = JNIVand.vandrel(trains, width, target, smin, zmin, zmax, "", v[0], v[1], border);
        assertEquals(want, Reference.patterns(r), what + " algo " + v[0] + " mode " + v[1]);
      }
      int[] v = VARIANTS[rng.nextInt(VARIANTS.length)];
      Map<List<Integer>, Double> spec = Reference.spectrum(want);
      Object[] arrays =
          (Object[])
              JNIVand.vandrel(trains, width, target, smin, zmin, zmax, "#", v[0], v[1], border);
      assertEquals(spec, cells((int[]) arrays[0], (int[]) arrays[1], (double[]) arrays[2]), what);
      Object[] elems =
          (Object[])
              JNIVand.vandrel(trains, width, target, smin, zmin, zmax, "=", v[0], v[1], border);
      assertEquals(spec, cells(elems), what);
    }
    System.out.println("cross-check rounds with multi-item patterns: " + multi);
    assertTrue(multi >= 50, "the random data rarely hold patterns: " + multi);
  }

  // Search variants for ordered patterns: the default, basic, filter and repository search, the
  // latter with projected trees, the full repository (0x100) or the sorted filter (0x200).
  static final int[][] ORDERED_VARIANTS = {
    {0, 0}, {1, 0}, {2, 0}, {2, 0x06}, {3, 0}, {3, 0x100}, {3, 0x200},
  };

  // Catches an ordered search that loses, invents or miscounts a permutation or sequence
  // pattern (equal times never form an ordered pair), gets the insertion test for closed or
  // maximal patterns wrong, or returns the items out of pattern order.
  @Test
  void orderedVariantsMatchTheReference() throws Exception {
    Random rng = new Random(8);
    int multi = 0;
    for (int round = 0; round < 120; round++) {
      boolean seq = rng.nextBoolean();
      int n = 1 + rng.nextInt(seq ? 4 : 5);
      double[][] trains = Reference.randomTrains(rng, n);
      double width = rng.nextInt(4) * 0.25;
      int target = rng.nextInt(3);
      int smin = 1 + rng.nextInt(3);
      int zmin = 1 + rng.nextInt(2);
      int zmax = rng.nextInt(3) == 0 ? 0 : zmin + rng.nextInt(3);
      int[] border = rng.nextInt(4) == 0 ? new int[] {0, 0, 2 + rng.nextInt(2)} : null;
      List<String> want =
          Reference.mineOrdered(trains, width, seq, target, smin, zmin, zmax, border);
      if (want.stream().anyMatch(p -> p.contains(","))) multi++;
      int jt = (seq ? JNIVand.SEQUENCES : JNIVand.PERMUTATIONS) | target;
      String what =
          String.format(
              "round %d: %s n %d width %.2f target %d smin %d zmin %d zmax %d border %s",
              round, seq ? "sequences" : "permutations", n, width, target, smin, zmin, zmax,
              java.util.Arrays.toString(border));
      for (int[] v : ORDERED_VARIANTS) {
        Object r = JNIVand.vandrel(trains, width, jt, smin, zmin, zmax, "", v[0], v[1], border);
        assertEquals(want, Reference.ordered(r), what + " algo " + v[0] + " mode " + v[1]);
      }
    }
    assertTrue(multi >= 40, "the random data rarely hold patterns: " + multi);
  }

  // Catches a sequence support whose occurrences share an event of a repeated item: on
  // A = {1, 1.5, 2} with width 1, (A, A) has one occurrence, as (1, 1.5) and (1.5, 2) share 1.5;
  // on A = {1, 1.2, 1.4}, B = {1.1, 1.3, 1.5}, (A, B, A) has one, as the second would reuse 1.2.
  @Test
  void repeatedItemsShareNoEvent() throws Exception {
    double[][] one = {{2.0, 1.0, 1.5}};
    double[][] two = {{1.0, 1.2, 1.4}, {1.1, 1.3, 1.5}};
    for (int[] v : ORDERED_VARIANTS) {
      String what = "algo " + v[0] + " mode " + v[1];
      Object r = JNIVand.vandrel(one, 1.0, JNIVand.SEQUENCES, 1, 2, 2, "", v[0], v[1], null);
      assertEquals(List.of("[0, 0]:1"), Reference.ordered(r), what);
      r = JNIVand.vandrel(two, 1.0, JNIVand.SEQUENCES, 1, 3, 3, "", v[0], v[1], null);
      List<String> got = Reference.ordered(r);
      assertTrue(got.contains("[0, 1, 0]:1"), what + ": " + got);
      assertEquals(Reference.mineOrdered(two, 1.0, true, 0, 1, 3, 3, null), got, what);
    }
  }

  // Catches a wrong item mapping when the repository search renumbers items by event count:
  // a pattern must come back with the indices of its trains.
  @Test
  void itemsAreNamedByTrainIndex() throws Exception {
    double[][] trains = {{1, 2, 3, 4, 5}, {9}, {1, 2, 3}, {}, {2, 3, 7, 8}};
    for (int algo = 0; algo <= 3; algo++) {
      Object r = JNIVand.vandrel(trains, 0.0, JNIVand.CLOSED, 2, 2, 0, "", algo, 0, null);
      assertEquals(List.of("[0, 2, 4]:2", "[0, 2]:3"), Reference.patterns(r), "algo " + algo);
    }
  }

  /** Spectrum cells of the three-array form, in the order given (which must be ascending). */
  static Map<List<Integer>, Double> cells(int[] sizes, int[] supps, double[] vals) {
    Map<List<Integer>, Double> m = new LinkedHashMap<>();
    for (int i = 0; i < sizes.length; i++) m.put(List.of(sizes[i], supps[i]), vals[i]);
    assertAscending(new ArrayList<>(m.keySet()));
    return m;
  }

  static Map<List<Integer>, Double> cells(Object[] elems) {
    Map<List<Integer>, Double> m = new LinkedHashMap<>();
    for (Object o : elems) {
      PatSpecElem e = (PatSpecElem) o;
      m.put(List.of(e.size(), e.support()), e.value());
    }
    assertAscending(new ArrayList<>(m.keySet()));
    return m;
  }

  static void assertAscending(List<List<Integer>> keys) {
    for (int i = 1; i < keys.size(); i++)
      if (Reference.compareCells(keys.get(i - 1), keys.get(i)) >= 0)
        throw new AssertionError("spectrum cells out of order: " + keys);
  }
}
