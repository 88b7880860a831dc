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
    start(jvmArgs, classPath, List.of(mode), new ProcessBuilder().redirectErrorStream(true));
  }

  /** Starts the child as pb says (environment, directory, where standard error goes). */
  void start(List<String> jvmArgs, String classPath, List<String> args, ProcessBuilder pb)
      throws IOException {
    List<String> cmd = new ArrayList<>();
    cmd.add(System.getProperty("vandrel.java", "java"));
    cmd.add("-Xcheck:jni");
    cmd.addAll(jvmArgs);
    cmd.add("-cp");
    cmd.add(classPath);
    cmd.add("vandrel.ChildMain");
    cmd.addAll(args);
    child = pb.command(cmd).start();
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

  String classPath() {
    return System.getProperty("vandrel.testclasses") + ":" + System.getProperty("vandrel.jar");
  }

  /** Runs the "loader" child; returns the file it mapped the library from. */
  String loadedFrom(List<String> jvmArgs, ProcessBuilder pb) throws Exception {
    start(jvmArgs, classPath(), List.of("loader"), pb.redirectErrorStream(true));
    assertEquals("patterns 3", next());
    String mapped = next();
    assertTrue(mapped.startsWith("mapped "), mapped);
    assertEquals(0, exitStatus(), "output: " + output);
    return mapped.substring("mapped ".length());
  }

  static Path plantLibrary(Path dir) throws IOException {
    Files.createDirectories(dir);
    return Files.copy(Path.of(System.getProperty("vandrel.libdir"), "libvandrel.so"),
        dir.resolve("libvandrel.so"));
  }

  // Catches a library taken from java.library.path, LD_LIBRARY_PATH or the current directory
  // (a planted copy) instead of the bundled one when the user did not ask for that, one loaded
  // from anywhere but a private directory of the temporary one, an extracted copy left behind,
  // and the properties that ask for a library of one's own being ignored.
  @Test
  void bundledLibraryUnlessAskedOtherwise(@TempDir Path tmp) throws Exception {
    Path planted = plantLibrary(tmp.resolve("planted"));
    Path base = Files.createDirectory(tmp.resolve("tmp"));
    String tmpdir = "-Djava.io.tmpdir=" + base;
    String path = "-Djava.library.path=" + planted.getParent();
    String bundled =
        "\\Q" + base.toRealPath() + "\\E/vandrel-\\d+-\\d+/libvandrel\\.so \\(deleted\\)";
    Object[][] cases = { // JVM arguments, file mapped
      {List.of(tmpdir, path), bundled},
      {List.of(tmpdir, path, "-Dvandrel.useLibraryPath=false"), bundled},
      {List.of(tmpdir, path, "-Dvandrel.useLibraryPath=true"), "\\Q" + planted + "\\E"},
      {List.of(tmpdir, "-Dvandrel.library.path=" + planted.getParent()), "\\Q" + planted + "\\E"},
    };
    for (Object[] c : cases) {
      @SuppressWarnings("unchecked")
      List<String> args = (List<String>) c[0];
      ProcessBuilder pb = new ProcessBuilder().directory(planted.getParent().toFile());
      pb.environment().put("LD_LIBRARY_PATH", ":" + planted.getParent());
      output.clear();
      String got = loadedFrom(args, pb);
      assertTrue(got.matches((String) c[1]), args + ": loaded " + got);
      assertEquals(List.of(), list(base), args + ": left behind");
    }
  }

  // Catches extraction into a base that other users may write to (they could swap the file
  // between its check and its loading): such a base is passed over for the next safe one, and
  // a sticky one (as /tmp is) is accepted.
  @Test
  void baseWritableByOthersIsPassedOver(@TempDir Path tmp) throws Exception {
    Path open = Files.createDirectory(tmp.resolve("open"));
    Path sticky = Files.createDirectory(tmp.resolve("sticky"));
    Path home = Files.createDirectory(tmp.resolve("home"));
    assertEquals(0, new ProcessBuilder("chmod", "0777", open.toString()).start().waitFor());
    assertEquals(0, new ProcessBuilder("chmod", "1777", sticky.toString()).start().waitFor());
    Object[][] cases = { // base, where the library must come from
      {open, home.resolve(".cache")},
      {sticky, sticky},
    };
    for (Object[] c : cases) {
      ProcessBuilder pb = new ProcessBuilder();
      pb.environment().remove("XDG_RUNTIME_DIR");
      output.clear();
      String got = loadedFrom(List.of("-Djava.io.tmpdir=" + c[0], "-Duser.home=" + home), pb);
      assertTrue(got.startsWith(c[1] + "/vandrel-"), c[0] + ": loaded " + got);
      assertEquals(List.of(), list((Path) c[0]), c[0] + ": left behind");
    }
    assertEquals(List.of(), list(home.resolve(".cache")), "left behind");
  }

  // Catches a copy left by a crashed JVM that is never removed, and a clean-up that removes
  // what is not its own: a directory of a running JVM, one holding other files, a symbolic
  // link (or what it points to), or an entry of another name.
  @Test
  void staleCopiesAreRemovedAndNothingElse(@TempDir Path tmp) throws Exception {
    Process gone = new ProcessBuilder("true").start();
    assertEquals(0, gone.waitFor());
    long dead = gone.pid(), alive = ProcessHandle.current().pid();
    Path base = Files.createDirectory(tmp.resolve("tmp"));
    Path outside = tmp.resolve("outside");
    plantLibrary(outside);
    plantLibrary(base.resolve("vandrel-" + dead + "-123"));
    plantLibrary(base.resolve("vandrel-" + dead + "-456"));
    Path running = base.resolve("vandrel-" + alive + "-789");
    plantLibrary(running);
    Path other = base.resolve("vandrel-" + dead + "-321");
    plantLibrary(other);
    Files.writeString(other.resolve("notes.txt"), "mine");
    Path link = Files.createSymbolicLink(base.resolve("vandrel-" + dead + "-654"), outside);
    Path named = base.resolve("vandrels-" + dead + "-1");
    plantLibrary(named);
    loadedFrom(List.of("-Djava.io.tmpdir=" + base), new ProcessBuilder());
    assertEquals(List.of(link, named, other, running).stream().sorted().toList(),
        list(base).stream().sorted().toList());
    assertTrue(Files.exists(outside.resolve("libvandrel.so")), "followed the link");
    assertTrue(Files.exists(running.resolve("libvandrel.so")));
  }

  // Catches progress counters written to standard error for a caller who did not ask for
  // progress (the natives without a progress array, the typed API without a listener), and a
  // counter lost for one who did (the natives with an array print each multiple of 20 once).
  @Test
  void standardErrorOnlyWhenProgressIsAsked(@TempDir Path tmp) throws Exception {
    String counter = "%10d\b\b\b\b\b\b\b\b\b\b";
    for (String progress : List.of("none", "array")) {
      Path err = tmp.resolve("stderr-" + progress);
      output.clear();
      start(List.of(), classPath(), List.of("quiet", progress),
          new ProcessBuilder().redirectError(err.toFile()));
      assertEquals("done", next());
      assertEquals(0, exitStatus(), "output: " + output);
      String got = Files.readString(err);
      if (progress.equals("array"))
        for (int k : new int[] {20, 40, 60}) {
          String c = String.format(counter, k);
          assertTrue(got.contains(c), "counter " + k + " missing: " + got);
          got = got.replace(c, "");
        }
      assertEquals("", got, progress);
    }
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
    start(List.of("-Dvandrel.library.path=" + System.getProperty("vandrel.libdir")), cp,
        "noclass");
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
