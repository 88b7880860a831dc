package vandrel;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;

import java.util.concurrent.atomic.AtomicReference;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.Test;

/** Patterns of thousands of items on Java threads with small stacks. */
class DeepPatternTest {
  @AfterEach
  void clearFlag() {
    JNIVand.abort(0);
  }

  static double[][] identical(int n, double... times) {
    double[][] t = new double[n][];
    for (int i = 0; i < n; i++) t[i] = times.clone();
    return t;
  }

  /** Runs the call on a new thread with the given stack size; returns its result or throwable. */
  static Object onThread(long stack, long abortAfterMs, java.util.concurrent.Callable<Object> call)
      throws Exception {
    AtomicReference<Object> out = new AtomicReference<>();
    Thread t =
        new Thread(
            null,
            () -> {
              try {
                out.set(call.call());
              } catch (Throwable e) {
                out.set(e);
              }
            },
            "small-stack",
            stack);
    t.start();
    if (abortAfterMs > 0) {
      t.join(abortAfterMs);
      JNIVand.abort(1);
    }
    t.join();
    return out.get();
  }

  // 3,000 identical trains without perfect-extension pruning: the search goes 3,000 levels deep
  // on a thread with a 512 KB stack, then has 2^3000 sets ahead of it and is aborted. Catches
  // the native stack overflowing, which kills the whole JVM, and an abort lost on the way.
  @Test
  void deepSearchOnASmallStackEndsInAbort() throws Exception {
    double[][] t = identical(3000, 1, 2, 3);
    Object r =
        onThread(
            512 * 1024,
            3000,
            () ->
                JNIVand.vandrel(
                    t, 0.0, JNIVand.CLOSED, 1, 1, 0, "", JNIVand.FILTER, JNIVand.NO_PERFECT,
                    null));
    assertEquals(InterruptedException.class, r.getClass());
    assertEquals("user abort", ((Throwable) r).getMessage());
  }

  // 10,000 identical single-event trains: one closed pattern of all items, mined on a thread
  // with a 512 KB stack (and a spectrum of it). Catches large patterns refused or crashing.
  @Test
  void patternOfTenThousandItemsIsMined() throws Exception {
    int n = 10000;
    double[][] t = identical(n, 5);
    Object r =
        onThread(
            512 * 1024,
            0,
            () -> JNIVand.vandrel(t, 0.0, JNIVand.CLOSED, 1, 1, 0, "", JNIVand.FILTER, 0, null));
    Object[] res = (Object[]) r;
    int[][] sets = (int[][]) res[0];
    assertEquals(1, sets.length);
    assertEquals(n, sets[0].length);
    assertArrayEquals(new int[] {1}, (int[]) res[1]);
    Object s =
        onThread(
            512 * 1024,
            0,
            () -> JNIVand.vandrel(t, 0.0, JNIVand.CLOSED, 1, 1, 0, "#", JNIVand.FILTER, 0, null));
    Object[] cells = (Object[]) s;
    assertArrayEquals(new int[] {n}, (int[]) cells[0]);
    assertArrayEquals(new int[] {1}, (int[]) cells[1]);
  }
}
