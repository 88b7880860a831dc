package vandrel;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.util.BitSet;
import org.junit.jupiter.api.Test;

/** Results with about a million patterns. */
class LargeResultTest {
  static final int N = 20;

  static double[][] identicalTrains() {
    double[][] t = new double[N][];
    for (int i = 0; i < N; i++) t[i] = new double[] {1, 2, 3};
    return t;
  }

  // Catches a collector that keeps one JNI local reference per pattern (the table overflows
  // and -Xcheck:jni warns), loses or duplicates patterns while its buffers grow, or mixes up
  // the items of consecutive patterns: every one of the 2^20 - 1 subsets must come back once.
  @Test
  void millionPatterns() throws Exception {
    Object[] r = (Object[]) JNIVand.vandrel(identicalTrains(), 0.0, 0, 3, 1, 0, "", 0, 0, null);
    int[][] pats = (int[][]) r[0];
    int[] supps = (int[]) r[1];
    assertEquals((1 << N) - 1, pats.length);
    assertEquals(pats.length, supps.length);
    BitSet seen = new BitSet(1 << N);
    for (int i = 0; i < pats.length; i++) {
      assertEquals(3, supps[i]);
      int mask = 0;
      for (int item : pats[i]) mask |= 1 << item;
      assertEquals(pats[i].length, Integer.bitCount(mask), "repeated item");
      assertTrue(!seen.get(mask), "pattern reported twice");
      seen.set(mask);
    }
  }

  // Catches spectrum counts that go wrong for many patterns: size z holds C(20, z) patterns.
  @Test
  void millionPatternSpectrum() throws Exception {
    Object[] r = (Object[]) JNIVand.vandrel(identicalTrains(), 0.0, 0, 3, 1, 0, "#", 0, 0, null);
    int[] sizes = (int[]) r[0], supps = (int[]) r[1];
    double[] vals = (double[]) r[2];
    assertEquals(N, sizes.length);
    double binom = 1;
    for (int z = 1; z <= N; z++) {
      binom = binom * (N - z + 1) / z;
      assertEquals(z, sizes[z - 1]);
      assertEquals(3, supps[z - 1]);
      assertEquals(binom, vals[z - 1]);
    }
  }
}
