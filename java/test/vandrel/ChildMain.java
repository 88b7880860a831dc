package vandrel;

import java.lang.management.ManagementFactory;
import java.lang.management.ThreadMXBean;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.Random;
import java.util.concurrent.atomic.AtomicReference;
import java.util.stream.Stream;

/**
 * Runs in a child JVM started by {@link ChildProcessTest}, so that SIGINT and library loading
 * can be tested without endangering the test JVM. Prints its progress line by line.
 */
final class ChildMain {
  private ChildMain() {}

  /** A run that does not end on its own: all 2^40 subsets of 40 identical trains, one by one. */
  static Object endlessRun() throws Exception {
    double[][] t = new double[40][];
    for (int i = 0; i < t.length; i++) t[i] = new double[] {1, 2, 3, 4, 5};
    return JNIVand.vandrel(t, 0.0, 0, 1, 1, 0, "#", JNIVand.BASIC, JNIVand.NO_PERFECT, null);
  }

  /**
   * Waits until the thread has used ms more milliseconds of CPU time than when called, so that
   * a call it is starting is certainly past its argument checks and mining (gives up after two
   * minutes; without CPU time measurement it waits two seconds).
   */
  static void awaitCpu(Thread t, long ms) {
    ThreadMXBean mx = ManagementFactory.getThreadMXBean();
    if (!mx.isThreadCpuTimeSupported()) {
      sleep(2000);
      return;
    }
    long goal = mx.getThreadCpuTime(t.getId()) + ms * 1_000_000L;
    long end = System.nanoTime() + 120_000_000_000L;
    while (t.isAlive() && System.nanoTime() < end && mx.getThreadCpuTime(t.getId()) < goal)
      sleep(10);
  }

  static void sleep(long ms) {
    try {
      Thread.sleep(ms);
    } catch (InterruptedException e) {
      Thread.currentThread().interrupt();
    }
  }

  static void say(String s) {
    System.out.println(s);
    System.out.flush();
  }

  /** Waits for SIGINT (the parent sends it); printing "still running" means it was lost. */
  static void idle() {
    say("idle");
    sleep(120_000);
    say("still running");
  }

  public static void main(String[] args) throws Exception {
    switch (args[0]) {
      case "sigint" -> sigint();
      case "overlap" -> overlap();
      case "loader" -> loader();
      case "noclass" -> noclass();
      case "quiet" -> quiet(args[1]);
      default -> throw new IllegalArgumentException(args[0]);
    }
  }

  static void sigint() throws Exception {
    AtomicReference<String> outcome = new AtomicReference<>();
    Thread miner =
        new Thread(
            () -> {
              try {
                endlessRun();
                outcome.set("finished");
              } catch (InterruptedException e) {
                outcome.set("aborted: " + e.getMessage());
              } catch (Exception e) {
                outcome.set("failed: " + e);
              }
            });
    miner.start();
    awaitCpu(miner, 1000);
    say("mining");
    miner.join();
    say(outcome.get());
    double[][] small = {{1, 2, 3}, {1, 2, 4}};
    List<String> want = Reference.mine(small, 0.0, 0, 1, 1, 0, null);
    Object r = JNIVand.vandrel(small, 0.0, 0, 1, 1, 0, "", 0, 0, null);
    say(want.equals(Reference.patterns(r)) ? "next: ok" : "next: wrong");
    idle();
  }

  /** Several threads mine different data at once; each must get its own correct result. */
  static void overlap() throws Exception {
    int threads = 8, calls = 25;
    Random rng = new Random(11);
    List<double[][]> data = new ArrayList<>();
    List<List<String>> want = new ArrayList<>();
    for (int i = 0; i < threads * calls; i++) {
      double[][] t = Reference.randomTrains(rng, 7);
      data.add(t);
      want.add(Reference.mine(t, 0.5, 1, 2, 1, 0, null));
    }
    AtomicReference<String> failure = new AtomicReference<>();
    List<Thread> ts = new ArrayList<>();
    for (int k = 0; k < threads; k++) {
      int first = k * calls;
      Thread t =
          new Thread(
              () -> {
                for (int i = first; i < first + calls; i++) {
                  try {
                    List<String> got =
                        Reference.patterns(
                            JNIVand.vandrel(data.get(i), 0.5, 1, 2, 1, 0, "", 1 + i % 3, 0, null));
                    if (!got.equals(want.get(i))) failure.set("call " + i + ": " + got);
                  } catch (Exception e) {
                    failure.set("call " + i + ": " + e);
                  }
                }
              });
      ts.add(t);
      t.start();
    }
    for (Thread t : ts) t.join();
    say(failure.get() == null ? "overlap ok" : "overlap failed " + failure.get());
    idle();
  }

  /** Spectrum calls without qel.PatSpecElem on the class path. */
  static void noclass() throws Exception {
    double[][] small = {{1, 2, 3}, {1, 2, 4}};
    Object[] r = (Object[]) JNIVand.vandrel(small, 0.0, 0, 1, 1, 0, "#", 0, 0, null);
    say("arrays " + ((int[]) r[0]).length);
    try {
      JNIVand.vandrel(small, 0.0, 0, 1, 1, 0, "=", 0, 0, null);
      say("objects without their class");
    } catch (Exception e) {
      say(e.getClass().getName() + ": " + e.getMessage());
    }
  }

  /**
   * One call, then the file the library was mapped from (as /proc/self/maps names it) and what
   * java.io.tmpdir holds.
   */
  static void loader() throws Exception {
    double[][] small = {{1, 2, 3}, {1, 2, 4}};
    Object r = JNIVand.vandrel(small, 0.0, 0, 1, 1, 0, "", 0, 0, null);
    say("patterns " + Reference.patterns(r).size());
    try (Stream<String> maps = Files.lines(Path.of("/proc/self/maps"))) {
      maps.filter(l -> l.contains("libvandrel")).map(l -> l.substring(l.indexOf('/')))
          .distinct().forEach(l -> say("mapped " + l));
    }
    Path tmp = Path.of(System.getProperty("java.io.tmpdir"));
    try (Stream<Path> s = Files.walk(tmp)) {
      for (Path p : (Iterable<Path>) s::iterator)
        if (!p.equals(tmp)) say("entry " + tmp.relativize(p));
    }
  }

  /**
   * Surrogate spectra through the natives and the typed API; with "none", without asking for
   * progress, with "array", through the natives with a progress array.
   */
  static void quiet(String progress) throws Exception {
    double[][] t = Reference.randomTrains(new Random(3), 6);
    int[] p = progress.equals("array") ? new int[1] : null;
    JNIVand.genpsp(t, 0.5, Double.NEGATIVE_INFINITY, Double.POSITIVE_INFINITY, 0.2, 1, 1, 2, 2,
        0, "#", 0, 0, 60, JNIVand.SUR_DITHER, 0, 7, 2, p);
    if (p == null)
      Vandrel.surrogateSpectrum(t, Options.builder(0.5).count(60).seed(7).build(), null);
    say("done");
  }
}
