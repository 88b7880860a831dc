// Measures how long a mining call takes to return after an abort while it holds a large result:
// N identical trains give 2^N - 1 patterns, collected until the abort after MS milliseconds,
// through the natives ("raw") or the typed API ("typed").
//
//   java -cp build/java/vandrel.jar java/bench/AbortLatency.java N MS raw|typed
import vandrel.AbortedException;
import vandrel.JNIVand;
import vandrel.Options;
import vandrel.Target;
import vandrel.Vandrel;

public class AbortLatency {
  public static void main(String[] args) throws Exception {
    int n = Integer.parseInt(args[0]);
    long wait = Long.parseLong(args[1]);
    double[][] trains = new double[n][];
    for (int i = 0; i < n; i++) trains[i] = new double[] {1, 2, 3};
    long[] raised = new long[1];
    Thread aborter = new Thread(() -> {
      try {
        Thread.sleep(wait);
      } catch (InterruptedException e) {
        return;
      }
      raised[0] = System.nanoTime();
      JNIVand.abort(1);
    });
    aborter.start();
    boolean typed = args.length > 2 && args[2].equals("typed");
    try {
      if (typed)
        Vandrel.mine(trains, Options.builder(0).target(Target.ALL).minSupport(1).minSize(1).build());
      else JNIVand.vandrel(trains, 0.0, 0, 1, 1, 0, "", JNIVand.BASIC, JNIVand.NO_PERFECT, null);
      System.out.println("finished before the abort");
    } catch (InterruptedException | AbortedException e) {
      long rss = 0;
      for (String l : java.nio.file.Files.readAllLines(java.nio.file.Path.of("/proc/self/status")))
        if (l.startsWith("VmHWM:")) rss = Long.parseLong(l.replaceAll("\\D", "")) >> 10;
      System.out.printf("peak %d MB, returned %.3f s after the abort%n", rss,
          (System.nanoTime() - raised[0]) / 1e9);
    }
    aborter.join();
  }
}
