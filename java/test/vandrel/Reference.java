package vandrel;

import java.util.ArrayList;
import java.util.Arrays;
import java.util.HashSet;
import java.util.List;
import java.util.Map;
import java.util.Random;
import java.util.Set;
import java.util.TreeMap;

/**
 * Brute-force reference for the set searches on a few trains: counts the support of every
 * subset of items directly and selects the frequent, closed or maximal ones. Also normalises
 * native results so that they compare as text.
 */
final class Reference {
  private Reference() {}

  /** Support of the set of trains: greedy earliest-first count of synchronous occurrences. */
  static int support(double[][] sorted, int[] items, double width) {
    int n = items.length;
    if (n == 1) return sorted[items[0]].length;
    int[] pos = new int[n];
    int count = 0;
    while (true) {
      int lo = -1;
      double m = Double.POSITIVE_INFINITY, big = Double.NEGATIVE_INFINITY;
      for (int k = 0; k < n; k++) {
        double[] t = sorted[items[k]];
        if (pos[k] >= t.length) return count;
        if (t[pos[k]] < m) {
          m = t[pos[k]];
          lo = k;
        }
        big = Math.max(big, t[pos[k]]);
      }
      if (big - m > width) {
        pos[lo]++; // too early to share a window with the others
      } else {
        count++;
        for (int k = 0; k < n; k++) pos[k]++;
      }
    }
  }

  /**
   * Patterns the library must report for set targets: every subset S with support at least
   * smin that is closed (target 1: no one-item extension keeps the support) or maximal (target
   * 2: no one-item extension stays frequent), of size zmin..zmax, and whose support reaches
   * border[|S|] when the border covers that size. Returned as "items:support" lines, sorted.
   */
  static List<String> mine(
      double[][] trains, double width, int target, int smin, int zmin, int zmax, int[] border) {
    double[][] sorted = new double[trains.length][];
    for (int i = 0; i < trains.length; i++) {
      sorted[i] = trains[i].clone();
      Arrays.sort(sorted[i]);
    }
    int n = trains.length;
    int[] supp = new int[1 << n];
    for (int s = 1; s < 1 << n; s++) supp[s] = support(sorted, items(s), width);
    List<String> out = new ArrayList<>();
    for (int s = 1; s < 1 << n; s++) {
      if (supp[s] < smin) continue;
      boolean keep = true;
      for (int i = 0; i < n && keep; i++) {
        if ((s & 1 << i) != 0) continue;
        int ext = supp[s | 1 << i];
        if (target == 1 && ext >= supp[s]) keep = false;
        if (target == 2 && ext >= smin) keep = false;
      }
      int z = Integer.bitCount(s);
      if (!keep || z < zmin || (zmax > 0 && z > zmax)) continue;
      if (border != null && z < border.length && supp[s] < border[z]) continue;
      out.add(Arrays.toString(items(s)) + ":" + supp[s]);
    }
    out.sort(null);
    return out;
  }

  /**
   * Support of an ordered pattern (width at least 0): greedy count of strictly increasing
   * occurrences that share no event. From the current event of the first position chain the
   * earliest strictly later events; a chain within the width is an occurrence, after which
   * every position continues behind its own event and behind every event of its item in the
   * occurrence; a chain beyond the width drops its start. Checks that no event is used twice.
   */
  static int seqSupport(double[][] sorted, int[] items, double width) {
    int n = items.length;
    if (n == 1) return sorted[items[0]].length;
    int[] pos = new int[n];
    Set<List<Integer>> used = new HashSet<>(); // (item, event index)
    int count = 0;
    while (pos[0] < sorted[items[0]].length) {
      double f = sorted[items[0]][pos[0]];
      for (int k = 1; k < n; k++) {
        double[] t = sorted[items[k]];
        while (pos[k] < t.length && t[pos[k]] <= f) pos[k]++;
        if (pos[k] >= t.length) return count;
        f = t[pos[k]];
      }
      if (f - sorted[items[0]][pos[0]] > width) {
        pos[0]++; // the start is too early for any occurrence
        continue;
      }
      count++;
      int[] occ = pos.clone();
      for (int k = 0; k < n; k++) {
        if (!used.add(List.of(items[k], occ[k])))
          throw new AssertionError("reference reuses an event of item " + items[k]);
        double[] t = sorted[items[k]];
        pos[k] = occ[k] + 1;
        boolean rep = false;
        double past = t[occ[k]];
        for (int j = 0; j < n; j++)
          if (j != k && items[j] == items[k]) {
            rep = true;
            past = Math.max(past, t[occ[j]]);
          }
        if (rep) while (pos[k] < t.length && t[pos[k]] <= past) pos[k]++;
      }
    }
    return count;
  }

  /**
   * Ordered patterns the library must report: the patterns reached by appending items to
   * frequent patterns (every item at most once for permutations), with support at least smin;
   * for the closed (1) or maximal (2) target, those into which no frequent item can be inserted
   * at any position with support at least the pattern's own (closed) or smin (maximal); then
   * the size limits and the border. Returned as "items:support" lines in pattern order, sorted.
   */
  static List<String> mineOrdered(
      double[][] trains, double width, boolean seq, int target, int smin, int zmin, int zmax,
      int[] border) {
    double[][] sorted = new double[trains.length][];
    List<Integer> freq = new ArrayList<>();
    for (int i = 0; i < trains.length; i++) {
      sorted[i] = trains[i].clone();
      Arrays.sort(sorted[i]);
      if (sorted[i].length >= smin) freq.add(i);
    }
    List<String> out = new ArrayList<>();
    for (int i : freq)
      extend(sorted, width, seq, target, smin, zmin, zmax, border, freq, new int[] {i},
          sorted[i].length, out);
    out.sort(null);
    return out;
  }

  private static void extend(
      double[][] sorted, double width, boolean seq, int target, int smin, int zmin, int zmax,
      int[] border, List<Integer> freq, int[] p, int supp, List<String> out) {
    int thr = target == 1 ? supp : smin;
    boolean keep = true;
    for (int c : freq) {
      if (!seq && contains(p, c)) continue;
      for (int j = 0; j <= p.length && keep && target != 0; j++)
        if (seqSupport(sorted, insert(p, j, c), width) >= thr) keep = false;
      int[] q = insert(p, p.length, c);
      int s = seqSupport(sorted, q, width);
      if (s >= smin) extend(sorted, width, seq, target, smin, zmin, zmax, border, freq, q, s, out);
    }
    int z = p.length;
    if (!keep || z < zmin || (zmax > 0 && z > zmax)) return;
    if (border != null && z < border.length && supp < border[z]) return;
    out.add(Arrays.toString(p) + ":" + supp);
  }

  private static boolean contains(int[] p, int c) {
    for (int x : p) if (x == c) return true;
    return false;
  }

  private static int[] insert(int[] p, int j, int c) {
    int[] q = new int[p.length + 1];
    System.arraycopy(p, 0, q, 0, j);
    q[j] = c;
    System.arraycopy(p, j, q, j + 1, p.length - j);
    return q;
  }

  static int[] items(int set) {
    int[] r = new int[Integer.bitCount(set)];
    for (int i = 0, k = 0; set >> i != 0; i++) if ((set & 1 << i) != 0) r[k++] = i;
    return r;
  }

  /** The result of a pattern call as sorted "items:support" lines (items sorted). */
  static List<String> patterns(Object result) {
    Object[] r = (Object[]) result;
    int[][] pats = (int[][]) r[0];
    int[] supps = (int[]) r[1];
    if (pats.length != supps.length) throw new AssertionError("patterns and supports differ");
    List<String> out = new ArrayList<>();
    for (int i = 0; i < pats.length; i++) {
      int[] p = pats[i].clone();
      Arrays.sort(p);
      out.add(Arrays.toString(p) + ":" + supps[i]);
    }
    out.sort(null);
    return out;
  }

  /** The result of a pattern call as sorted "items:support" lines, items in reported order. */
  static List<String> ordered(Object result) {
    Object[] r = (Object[]) result;
    int[][] pats = (int[][]) r[0];
    int[] supps = (int[]) r[1];
    List<String> out = new ArrayList<>();
    for (int i = 0; i < pats.length; i++) out.add(Arrays.toString(pats[i]) + ":" + supps[i]);
    out.sort(null);
    return out;
  }

  /** Spectrum of "items:support" lines: count per (size, support), ordered by size, support. */
  static Map<List<Integer>, Double> spectrum(List<String> patterns) {
    Map<List<Integer>, Double> m = new TreeMap<>(Reference::compareCells);
    for (String p : patterns) {
      int colon = p.lastIndexOf(':');
      int size = p.substring(1, colon - 1).split(", ").length;
      m.merge(List.of(size, Integer.parseInt(p.substring(colon + 1))), 1.0, Double::sum);
    }
    return m;
  }

  static int compareCells(List<Integer> a, List<Integer> b) {
    int c = Integer.compare(a.get(0), b.get(0));
    return c != 0 ? c : Integer.compare(a.get(1), b.get(1));
  }

  /**
   * Random trains on a coarse time grid (multiples of 0.25, exact in binary, so that windows of
   * exactly the width occur) with a few joint events, so that patterns of several items exist.
   */
  static double[][] randomTrains(Random rng, int n) {
    List<List<Double>> t = new ArrayList<>();
    for (int i = 0; i < n; i++) {
      List<Double> x = new ArrayList<>();
      int k = rng.nextInt(12);
      for (int j = 0; j < k; j++) x.add(rng.nextInt(80) * 0.25);
      t.add(x);
    }
    int joint = rng.nextInt(10);
    for (int j = 0; j < joint; j++) {
      double at = rng.nextInt(80) * 0.25;
      for (int i = 0; i < n; i++)
        if (rng.nextInt(3) > 0) t.get(i).add(at + rng.nextInt(3) * 0.25);
    }
    double[][] r = new double[n][];
    for (int i = 0; i < n; i++) {
      List<Double> x = t.get(i);
      java.util.Collections.shuffle(x, rng); // the library must sort them itself
      r[i] = x.stream().mapToDouble(Double::doubleValue).toArray();
    }
    return r;
  }
}
