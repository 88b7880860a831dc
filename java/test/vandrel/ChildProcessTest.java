package vandrel;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.BufferedReader;
import java.io.IOException;
import java.io.InputStream;
import java.io.InputStreamReader;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.BlockingQueue;
import java.util.concurrent.LinkedBlockingQueue;
import java.util.concurrent.TimeUnit;
import java.util.jar.JarFile;
import java.util.stream.Stream;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;

/**
 * Tests that need a process of their own (see {@link ChildMain}): SIGINT, the SIGINT action
 * after overlapping calls, and loading the library. Every child runs with -Xcheck:jni and must
 * print no JNI warning.
 */
class ChildProcessTest {
  static final long PATIENCE = 120; // seconds; only a hang runs into it

  Process child;
  final List<String> output = new ArrayList<>();
  final BlockingQueue<String> lines = new LinkedBlockingQueue<>();

  void start(List<String> jvmArgs, String mode) throws IOException {
    String cp = System.getProperty("vandrel.testclasses") + ":" + System.getProperty("vandrel.jar");
    start(jvmArgs, cp, mode);
  }

  void start(List<String> jvmArgs, String classPath, String mode) throws IOException {
    List<String> cmd = new ArrayList<>();
    cmd.add(System.getProperty("vandrel.java", "java"));
    cmd.add("-Xcheck:jni");
    cmd.addAll(jvmArgs);
    cmd.add("-cp");
    cmd.add(classPath);
    cmd.add("vandrel.ChildMain");
    cmd.add(mode);
    child = new ProcessBuilder(cmd).redirectErrorStream(true).start();
    Thread reader =
        new Thread(
            () -> {
              try (BufferedReader r =
                  new BufferedReader(
                      new InputStreamReader(child.getInputStream(), StandardCharsets.UTF_8))) {
                for (String l; (l = r.readLine()) != null; ) lines.add(l);
              } catch (IOException e) {
                lines.add("read error " + e);
              }
            });
    reader.setDaemon(true);
    reader.start();
  }

  /** The next line of the child that is not a JVM message; fails on JNI warnings. */
  String next() throws InterruptedException {
    String l = lines.poll(PATIENCE, TimeUnit.SECONDS);
    assertTrue(l != null, "child silent; output so far: " + output);
    output.add(l);
    assertFalse(l.contains("WARNING") || l.contains("FATAL"), "JVM message: " + l);
    return l;
  }

  void interrupt() throws Exception {
    Process kill = new ProcessBuilder("kill", "-INT", Long.toString(child.pid())).start();
    assertEquals(0, kill.waitFor());
  }

  /** Exit status after the whole output was read (and checked). */
  int exitStatus() throws Exception {
    assertTrue(child.waitFor(PATIENCE, TimeUnit.SECONDS), "child still running: " + output);
    while (child.isAlive() || !lines.isEmpty()) {
      String l = lines.poll(1, TimeUnit.SECONDS);
      if (l == null) break;
      output.add(l);
      assertFalse(l.contains("WARNING") || l.contains("FATAL"), "JVM message: " + l);
    }
    return child.exitValue();
  }

  @AfterEach
  void stop() {
    if (child != null) child.destroyForcibly();
  }

  // Catches a SIGINT during mining that kills the JVM or goes unnoticed, an abort reported as
  // anything but "user abort", a flag left raised for the next call, and a SIGINT action not
  // restored afterwards (a second SIGINT must end the idle JVM with status 130).
  @Test
  void sigintAbortsTheRunningCall() throws Exception {
    start(List.of(), "sigint");
    assertEquals("mining", next());
    interrupt();
    assertEquals("aborted: user abort", next());
    assertEquals("next: ok", next());
    assertEquals("idle", next());
    interrupt();
    assertEquals(130, exitStatus(), "output: " + output);
  }

  // Catches overlapping calls that disturb each other's results, and a shared SIGINT handler
  // that is restored too early or never (the JVM must again end on SIGINT).
  @Test
  void overlappingCallsRestoreTheSigintAction() throws Exception {
    start(List.of(), "overlap");
    assertEquals("overlap ok", next());
    assertEquals("idle", next());
    interrupt();
    assertEquals(130, exitStatus(), "output: " + output);
  }

  // Catches an extracted library in a directory others can read or write, and one left behind
  // after the JVM exits.
  @Test
  void bundledLibraryIsExtractedPrivatelyAndRemoved(@TempDir Path tmp) throws Exception {
    start(List.of("-Djava.io.tmpdir=" + tmp, "-Djava.library.path=" + tmp), "loader");
    assertEquals("patterns 3", next());
    String dir = next();
    assertTrue(dir.matches("entry vandrel\\S* rwx------"), dir);
    String lib = next();
    assertTrue(lib.matches("entry vandrel\\S*/libvandrel\\.so \\S+"), lib);
    assertEquals(0, exitStatus(), "output: " + output);
    assertEquals(List.of(), list(tmp), "left behind");
  }

  // Catches a library extracted (and loaded twice) although it is on java.library.path.
  @Test
  void libraryOnThePathIsUsedAsIs(@TempDir Path tmp) throws Exception {
    String libdir = System.getProperty("vandrel.libdir");
    start(List.of("-Djava.io.tmpdir=" + tmp, "-Djava.library.path=" + libdir), "loader");
    assertEquals("patterns 3", next());
    assertEquals(0, exitStatus(), "output: " + output);
    assertEquals(List.of("patterns 3"), output);
  }

  // Catches a missing qel.PatSpecElem that crashes or throws anything but
  // ClassNotFoundException "qel/PatSpecElem" (the array form needs no class and still works).
  @Test
  void missingElementClassThrowsClassNotFound(@TempDir Path tmp) throws Exception {
    Path cls = tmp.resolve("vandrel/JNIVand.class");
    Files.createDirectories(cls.getParent());
    try (JarFile jar = new JarFile(System.getProperty("vandrel.jar"));
        InputStream in = jar.getInputStream(jar.getEntry("vandrel/JNIVand.class"))) {
      Files.copy(in, cls);
    }
    String cp = tmp + ":" + System.getProperty("vandrel.testclasses");
    start(List.of("-Djava.library.path=" + System.getProperty("vandrel.libdir")), cp, "noclass");
    assertEquals("arrays 2", next()); // cells (1, 3) and (2, 2)
    assertEquals("java.lang.ClassNotFoundException: qel/PatSpecElem", next());
    assertEquals(0, exitStatus(), "output: " + output);
  }

  static List<Path> list(Path dir) throws IOException {
    try (Stream<Path> s = Files.list(dir)) {
      return s.toList();
    }
  }
}
