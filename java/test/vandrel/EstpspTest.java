package vandrel;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.util.ArrayList;
import java.util.List;
import java.util.Random;
import java.util.concurrent.Callable;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;
import java.util.concurrent.Future;
import java.util.function.Consumer;
import java.util.stream.Stream;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

/** The estimated spectrum native: its checks, normalised arguments, results and threads. */
class EstpspTest {
  /** The arguments of one estpsp call, valid by default. */
  static final class Call {
    double[][] trains = randomTrains(5, 7);
    double width = 0.5, alpha = 0;
    int target = 0, supp = 1, zmin = 1, zmax = 0, equiv = 100, smpls = 30, seed = 3;
    String report = "#";

    Object run() throws Exception {
      return JNIVand.estpsp(
          trains, width, alpha, target, supp, zmin, zmax, report, equiv, smpls, seed);
    }
  }

  static double[][] randomTrains(long seed, int n) {
    Random r = new Random(seed);
    double[][] t = new double[n][];
    for (int i = 0; i < n; i++) {
      t[i] = new double[10 + r.nextInt(30)];
      for (int k = 0; k < t[i].length; k++) t[i][k] = r.nextDouble() * 40;
    }
    return t;
  }

  static Call call(Consumer<Call> change) {
    Call c = new Call();
    change.accept(c);
    return c;
  }

  /** The three arrays of a spectrum result as one comparable list of "size support value". */
  static List<String> cells(Object result) {
    Object[] r = (Object[]) result;
    int[] sizes = (int[]) r[0], supps = (int[]) r[1];
    double[] values = (double[]) r[2];
    List<String> out = new ArrayList<>();
    for (int i = 0; i < sizes.length; i++) out.add(sizes[i] + " " + supps[i] + " " + values[i]);
    return out;
  }

  static Arguments bad(String name, Class<?> type, String msg, Consumer<Call> change) {
    return Arguments.of(name, type, msg, change);
  }

  static Stream<Arguments> badArguments() {
    Class<?> npe = NullPointerException.class, iae = IllegalArgumentException.class;
    return Stream.of(
        bad("null trains", npe, "trains", c -> { c.trains = null; c.smpls = 0; }),
        bad("target 3", iae, "invalid target type", c -> { c.target = 3; c.smpls = 0; }),
        bad("NaN width", iae, "width must be >= 0", c -> c.width = Double.NaN),
        bad("zmin 0", iae, "zmin must be > 0", c -> { c.zmin = 0; c.smpls = 0; }),
        bad("zmax below zmin", iae, "zmax must be >= zmin", c -> { c.zmin = 3; c.zmax = 2; c.smpls = -1; }),
        bad("smpls 0", iae, "smpls must be > 0", c -> c.smpls = 0),
        bad("smpls negative", iae, "smpls must be > 0", c -> c.smpls = -4),
        bad("smpls also for the simple estimate", iae, "smpls must be > 0", c -> { c.smpls = 0; c.alpha = -1; }),
        bad("smpls before trains' contents", iae, "smpls must be > 0", c -> { c.smpls = 0; c.trains[2] = null; }),
        bad("null train", npe, "trains[2]", c -> c.trains[2] = null),
        bad("NaN time", iae, "trains[1][0] is not a finite number", c -> c.trains[1][0] = Double.NaN));
  }

  // Catches a missing or reordered check, or a wrong exception class or message.
  @ParameterizedTest(name = "{0}")
  @MethodSource("badArguments")
  void badArgumentThrows(
      String name, Class<? extends Throwable> type, String msg, Consumer<Call> change) {
    Throwable t = assertThrows(type, () -> call(change).run());
    assertEquals(msg, t.getMessage());
  }

  // Catches normalisations that are not applied: equiv 0 or below is 1, zmax 0 or below no
  // limit, the sign of supp ignored, a NaN alpha the simple estimate.
  @Test
  void normalisedArgumentsGiveTheSameSpectrum() throws Exception {
    Object[][] pairs = {
      {call(c -> c.equiv = 1), call(c -> c.equiv = 0)},
      {call(c -> c.equiv = 1), call(c -> c.equiv = -5)},
      {call(c -> c.zmax = 0), call(c -> c.zmax = -1)},
      {call(c -> c.zmax = 0), call(c -> c.zmax = 6)},
      {call(c -> c.supp = 2), call(c -> c.supp = -2)},
      {call(c -> c.alpha = 0), call(c -> c.alpha = Double.NaN)},
    };
    for (Object[] p : pairs) {
      List<String> a = cells(((Call) p[0]).run()), b = cells(((Call) p[1]).run());
      assertTrue(a.size() > 5);
      assertEquals(a, b);
    }
  }

  // Catches values not divided by equiv (they must be multiples of 1/equiv and agree with a
  // coarser resolution to within its rounding), and the two result forms disagreeing.
  @Test
  void valuesAreCountsOverEquiv() throws Exception {
    for (double alpha : new double[] {0, 1}) {
      Object[] fine = (Object[]) call(c -> { c.equiv = 1000; c.alpha = alpha; }).run();
      Object[] coarse = (Object[]) call(c -> { c.equiv = 10; c.alpha = alpha; }).run();
      int[] fz = (int[]) fine[0], fs = (int[]) fine[1];
      double[] fv = (double[]) fine[2];
      for (double v : fv) assertEquals(Math.rint(v * 1000), v * 1000, 1e-6);
      List<String> c = cells(coarse);
      for (int i = 0; i < fz.length; i++) {
        if (fv[i] < 0.1) continue;
        String prefix = fz[i] + " " + fs[i] + " ";
        double v = c.stream().filter(s -> s.startsWith(prefix))
            .mapToDouble(s -> Double.parseDouble(s.substring(prefix.length()))).findFirst().orElse(0);
        assertEquals(fv[i], v, 0.05 + 1e-9, prefix);
      }
      Object[] objs = (Object[]) call(c2 -> { c2.equiv = 1000; c2.alpha = alpha; c2.report = "="; }).run();
      assertEquals(fz.length, objs.length);
      for (int i = 0; i < objs.length; i++) {
        qel.PatSpecElem e = (qel.PatSpecElem) objs[i];
        assertArrayEquals(new double[] {fz[i], fs[i], fv[i]},
            new double[] {e.size(), e.support(), e.value()});
      }
    }
  }

  // Catches a complex estimate whose seed is ignored or not applied per call.
  @Test
  void fixedSeedIsReproducible() throws Exception {
    Call a = call(c -> { c.alpha = 1; c.seed = 11; });
    Call b = call(c -> { c.alpha = 1; c.seed = 12; });
    assertEquals(cells(a.run()), cells(a.run()));
    assertNotEquals(cells(a.run()), cells(b.run()));
  }

  // Catches calls from several Java threads that race on the shared random generator: each
  // must return what the same call returns alone.
  @Test
  void concurrentCallsGiveLoneResults() throws Exception {
    int n = 6;
    List<Call> calls = new ArrayList<>();
    List<List<String>> lone = new ArrayList<>();
    for (int i = 0; i < n; i++) {
      final int k = i;
      Call c = call(x -> { x.trains = randomTrains(100 + k, 8); x.alpha = 1; x.seed = 40 + k; x.smpls = 200; x.target = k % 2 == 0 ? 0 : JNIVand.PERMUTATIONS; });
      calls.add(c);
      lone.add(cells(c.run()));
    }
    ExecutorService pool = Executors.newFixedThreadPool(n);
    try {
      List<Future<List<List<String>>>> futures = new ArrayList<>();
      for (Call c : calls) {
        Callable<List<List<String>>> task = () -> {
          List<List<String>> got = new ArrayList<>();
          for (int r = 0; r < 5; r++) got.add(cells(c.run()));
          return got;
        };
        futures.add(pool.submit(task));
      }
      for (int i = 0; i < n; i++)
        for (List<String> got : futures.get(i).get()) assertEquals(lone.get(i), got, "call " + i);
    } finally {
      pool.shutdown();
    }
  }

  // Catches estimates disturbed by surrogate spectra generated at the same time on other
  // threads (whose workers must keep off the generator the estimate draws from), and the
  // reverse: both give what they give alone.
  @Test
  void estimatesBesideGenpspGiveLoneResults() throws Exception {
    Call est = call(x -> { x.alpha = 1; x.seed = 5; x.smpls = 300; });
    double[][] trains = randomTrains(9, 8);
    Callable<List<String>> gen =
        () -> cells(JNIVand.genpsp(trains, 0.5, 0, 40, 0.2, 1, 0, 2, 1, 0, "#", 0, 0, 30, 2, 0, 3, 2, null));
    List<String> loneEst = cells(est.run()), loneGen = gen.call();
    assertTrue(loneGen.size() > 3);
    ExecutorService pool = Executors.newFixedThreadPool(2);
    try {
      Future<List<String>> g1 = pool.submit(gen), g2 = pool.submit(gen);
      for (int r = 0; r < 10; r++) assertEquals(loneEst, cells(est.run()), "estimate " + r);
      assertEquals(loneGen, g1.get());
      assertEquals(loneGen, g2.get());
    } finally {
      pool.shutdown();
    }
  }
}
