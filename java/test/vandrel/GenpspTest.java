package vandrel;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.util.ArrayList;
import java.util.List;
import java.util.Random;
import java.util.function.Consumer;
import java.util.stream.Stream;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

/** Surrogate spectra: argument checks, scaling, reproducibility, progress, threads and abort. */
class GenpspTest {
  /** The arguments of one genpsp call, valid by default. */
  static final class Call {
    double[][] trains = data(7, 8, 40, 10.0);
    double width = 0.05, beg = 0, end = 10, sigma = 0.1, delta = 1;
    int target = 0, supp = 2, zmin = 1, zmax = 0, algo = 0, mode = 0;
    String report = "#";
    int cnt = 10, method = JNIVand.SUR_DITHER, dens = 0, seed = 17, threads = 2;
    int[] progress = null;

    Object run() throws Exception {
      return JNIVand.genpsp(trains, width, beg, end, sigma, delta, target, supp, zmin, zmax,
          report, algo, mode, cnt, method, dens, seed, threads, progress);
    }
  }

  static Call call(Consumer<Call> change) {
    Call c = new Call();
    change.accept(c);
    return c;
  }

  /** n trains of up to k events in [0, span), with a few synchronous groups. */
  static double[][] data(long seed, int n, int k, double span) {
    Random r = new Random(seed);
    double[][] t = new double[n][];
    for (int i = 0; i < n; i++) {
      int m = r.nextInt(k + 1);
      t[i] = new double[m];
      for (int j = 0; j < m; j++) t[i][j] = r.nextDouble() * span;
    }
    return t;
  }

  /** The cells of a three-array spectrum as "size/support=value" strings. */
  static List<String> cells(Object result) {
    Object[] r = (Object[]) result;
    int[] z = (int[]) r[0], s = (int[]) r[1];
    double[] v = (double[]) r[2];
    List<String> out = new ArrayList<>();
    for (int i = 0; i < z.length; i++) out.add(z[i] + "/" + s[i] + "=" + v[i]);
    return out;
  }

  @AfterEach
  void clearFlag() {
    JNIVand.abort(0);
  }

  static Arguments bad(String name, Class<?> type, String msg, Consumer<Call> change) {
    return Arguments.of(name, type, msg, change);
  }

  static Stream<Arguments> badArguments() {
    Class<?> npe = NullPointerException.class, iae = IllegalArgumentException.class;
    double nan = Double.NaN, inf = Double.POSITIVE_INFINITY;
    return Stream.of(
        bad("null trains first", npe, "trains", c -> { c.trains = null; c.method = 7; }),
        bad("target", iae, "invalid target type", c -> { c.target = 8; c.method = 7; }),
        bad("algo before method", iae, "invalid algorithm variant", c -> { c.algo = 4; c.method = 7; }),
        bad("method 7", iae, "invalid surrogate method", c -> c.method = 7),
        bad("method -1", iae, "invalid surrogate method", c -> { c.method = -1; c.dens = 3; }),
        bad("dens 3", iae, "invalid density function", c -> { c.dens = 3; c.sigma = -1; }),
        bad("dens -1", iae, "invalid density function", c -> c.dens = -1),
        bad("sigma negative", iae, "sigma must not be negative", c -> { c.sigma = -0.1; c.delta = 0; }),
        bad("sigma NaN", iae, "sigma must not be negative", c -> c.sigma = nan),
        bad("delta 0", iae, "delta must be positive", c -> c.delta = 0),
        bad("delta negative", iae, "delta must be positive", c -> c.delta = -2),
        bad("delta NaN", iae, "delta must be positive", c -> c.delta = nan),
        bad("delta infinite", iae, "delta must be positive", c -> c.delta = inf),
        bad("delta before trains' contents", iae, "delta must be positive",
            c -> { c.delta = 0; c.trains[1] = null; }),
        bad("null train", npe, "trains[1]", c -> c.trains[1] = null));
  }

  // Catches a check that is missing, in the wrong order or with another message.
  @ParameterizedTest(name = "{0}")
  @MethodSource("badArguments")
  void badArgumentsThrow(String name, Class<? extends Throwable> type, String msg,
      Consumer<Call> change) {
    Throwable e = assertThrows(type, () -> call(change).run());
    assertEquals(msg, e.getMessage());
  }

  // Method 0 mines the data once whatever cnt says and returns their spectrum unscaled, the
  // spectrum vandrel returns with report "#".
  @Test
  void identityIsTheDataSpectrum() throws Exception {
    Call c = call(x -> { x.method = JNIVand.SUR_IDENTITY; x.cnt = 10; x.target = JNIVand.CLOSED; });
    Object want = JNIVand.vandrel(c.trains, c.width, c.target, c.supp, c.zmin, c.zmax, "#",
        c.algo, c.mode, null);
    assertFalse(cells(want).isEmpty());
    assertEquals(cells(want), cells(c.run()));
  }

  // The counts are divided by cnt (the average per surrogate), the same in both result forms;
  // a fixed seed and thread count reproduce the result, another seed changes it.
  @Test
  void countsAreAveragedAndReproducible() throws Exception {
    Call c = call(x -> { x.cnt = 10; x.threads = 3; });
    Object a = c.run();
    assertEquals(cells(a), cells(c.run()));
    double[] v = (double[]) ((Object[]) a)[2];
    assertTrue(v.length > 0);
    for (double x : v) assertEquals(Math.rint(x * 10), x * 10, 1e-9, "not a count over 10");
    c.report = "=";
    Object[] objs = (Object[]) c.run();
    assertEquals(v.length, objs.length);
    for (int i = 0; i < v.length; i++) assertEquals(v[i], ((qel.PatSpecElem) objs[i]).value());
    c.report = "#";
    c.seed = 18;
    assertFalse(cells(a).equals(cells(c.run())));
  }

  // The progress array shows this call's own counts only: it starts at 0 (nothing left over
  // from an earlier call or from another call running at the same time), reaches the latest
  // multiple of 20, and null or empty arrays are accepted. Runs under -Xcheck:jni with the
  // workers writing the array, so any use of the caller's environment on a worker shows.
  @Test
  void progressBelongsToTheCall() throws Exception {
    for (int threads : new int[] {1, 4}) {
      int[] p = {12345};
      call(x -> { x.cnt = 100; x.threads = threads; x.progress = p; }).run();
      // One thread ends showing 80 (the count before the last); workers report out of order,
      // so with several only a multiple of 20 of this call is certain.
      if (threads == 1) assertEquals(80, p[0]);
      else assertTrue(p[0] > 0 && p[0] <= 100 && p[0] % 20 == 0, "progress " + p[0]);
      call(x -> { x.cnt = 30; x.threads = threads; x.progress = new int[0]; }).run();
      call(x -> { x.cnt = 30; x.threads = threads; x.progress = null; }).run();
    }
    int[] small = {777};
    int[] large = {0};
    Thread other = new Thread(() -> {
      try {
        call(x -> { x.cnt = 400; x.threads = 4; x.progress = large; }).run();
      } catch (Exception e) {
        throw new AssertionError(e);
      }
    });
    other.start();
    for (int k = 0; k < 20; k++) {
      call(x -> { x.cnt = 19; x.threads = 2; x.progress = small; }).run();
      assertEquals(0, small[0], "another call's count showed up");
    }
    other.join();
    assertTrue(large[0] > 0 && large[0] <= 400 && large[0] % 20 == 0, "progress " + large[0]);
  }

  // A thread count far above the processors and the surrogates counts as the limit; zero
  // threads runs on the processors online.
  @Test
  void threadCountIsLimited() throws Exception {
    Call c = call(x -> { x.cnt = 2560; x.threads = Integer.MAX_VALUE; x.trains = data(3, 3, 5, 10); });
    List<String> huge = cells(c.run());
    c.threads = JNIVand.MAX_THREADS;
    assertEquals(huge, cells(c.run()));
    c.threads = 0;
    c.cnt = 50;
    assertFalse(cells(c.run()).isEmpty());
  }

  // An abort while many workers run throws "user abort" (not lack of memory) after joining
  // them, and the next call runs normally.
  @Test
  void abortStopsAllWorkers() throws Exception {
    Call c = call(x -> { x.cnt = 1000000; x.threads = 8; x.trains = data(4, 20, 200, 10); });
    // The calling thread only waits for its workers, so time, not its CPU use, tells when they run.
    Thread aborter = new Thread(() -> {
      ChildMain.sleep(300);
      JNIVand.abort(1);
    });
    aborter.start();
    InterruptedException e = assertThrows(InterruptedException.class, c::run);
    aborter.join();
    assertEquals("user abort", e.getMessage());
    Call next = call(x -> { x.cnt = 4; });
    List<String> again = cells(next.run());
    assertFalse(again.isEmpty());
    assertEquals(again, cells(next.run()));
  }
}
