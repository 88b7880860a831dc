package vandrel;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;

import java.util.List;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.Test;

/** The abort flag: raised from another thread or ahead of a call, and cleared afterwards. */
class AbortTest {
  static final double[][] SMALL = {{1, 2, 3}, {1, 2, 4}, {1, 3, 4}};

  static List<String> small() throws Exception {
    return Reference.patterns(JNIVand.vandrel(SMALL, 0.0, 0, 1, 1, 0, "", 0, 0, null));
  }

  @AfterEach
  void clearFlag() {
    JNIVand.abort(0);
  }

  // Catches an abort that is not polled during mining (the call would run for hours), that is
  // reported as lack of memory, or whose flag stays raised and breaks the next call.
  @Test
  void abortFromAnotherThreadStopsTheRun() throws Exception {
    List<String> want = Reference.mine(SMALL, 0.0, 0, 1, 1, 0, null);
    Thread miner = Thread.currentThread();
    Thread aborter =
        new Thread(
            () -> {
              ChildMain.awaitCpu(miner, 300);
              JNIVand.abort(1);
            });
    aborter.start();
    InterruptedException e =
        assertThrows(InterruptedException.class, () -> ChildMain.endlessRun());
    aborter.join();
    assertEquals("user abort", e.getMessage());
    assertEquals(want, small());
  }

  // Catches overlapping calls stopped by one abort of which only the first to finish reports
  // "user abort": the flag must stay raised until the last of them has seen it.
  @Test
  void abortStopsEveryRunningCall() throws Exception {
    List<String> outcomes = java.util.Collections.synchronizedList(new java.util.ArrayList<>());
    List<Thread> miners = new java.util.ArrayList<>();
    for (int k = 0; k < 3; k++) {
      Thread t =
          new Thread(
              () -> {
                try {
                  ChildMain.endlessRun();
                  outcomes.add("finished");
                } catch (Throwable e) {
                  outcomes.add(e.getClass().getName() + ": " + e.getMessage());
                }
              });
      miners.add(t);
      t.start();
    }
    for (Thread t : miners) ChildMain.awaitCpu(t, 300);
    JNIVand.abort(1);
    for (Thread t : miners) t.join();
    String abort = "java.lang.InterruptedException: user abort";
    assertEquals(java.util.Collections.nCopies(3, abort), outcomes);
    assertEquals(Reference.mine(SMALL, 0.0, 0, 1, 1, 0, null), small());
  }

  // Catches a flag raised while nothing runs being lost or ignored, or not cleared by the call
  // that reports it; and abort(0) not clearing a pending request.
  @Test
  void pendingAbortStopsTheNextCallOnly() throws Exception {
    List<String> want = Reference.mine(SMALL, 0.0, 0, 1, 1, 0, null);
    for (String report : new String[] {"", "#", "="}) {
      JNIVand.abort(5);
      InterruptedException e =
          assertThrows(
              InterruptedException.class,
              () -> JNIVand.vandrel(SMALL, 0.0, 0, 1, 1, 0, report, 0, 0, null));
      assertEquals("user abort", e.getMessage());
      assertEquals(want, small());
    }
    JNIVand.abort(1);
    JNIVand.abort(0);
    assertEquals(want, small());
  }
}
