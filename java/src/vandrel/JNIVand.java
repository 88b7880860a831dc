package vandrel;

import java.io.IOException;
import java.io.InputStream;
import java.io.OutputStream;
import java.nio.channels.Channels;
import java.nio.channels.SeekableByteChannel;
import java.nio.file.DirectoryStream;
import java.nio.file.Files;
import java.nio.file.LinkOption;
import java.nio.file.Path;
import java.nio.file.StandardOpenOption;
import java.nio.file.attribute.PosixFilePermissions;
import java.security.DigestInputStream;
import java.security.MessageDigest;
import java.security.NoSuchAlgorithmException;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.EnumSet;
import java.util.List;

/**
 * Native entry points of the vandrel library, which mines frequent synchronous patterns in
 * parallel trains of event times and computes pattern spectra.
 *
 * <p>Element {@code i} of the {@code trains} argument holds the event times of item {@code i}
 * (in any order; they are sorted before use), and item {@code i} is reported as the integer
 * {@code i}. A pattern is a set (or, for the ordered targets, a permutation or sequence) of items
 * whose events occur together, one event per item, within a time window of width {@code width};
 * its support is the number of such occurrences in which no event takes part twice.
 *
 * <p>Parameter order: in every native method of this class the {@code double} parameters follow
 * {@code trains} directly, in their fixed order, and the integer, array and string parameters
 * follow them.
 *
 * <p>Loading: by default the copy of {@code libvandrel.so} carried in this class's jar is loaded,
 * never one found on {@code java.library.path} or {@code LD_LIBRARY_PATH}. It is extracted into
 * a new directory that only the current user can access ({@code rwx------}, its owner and mode
 * checked after creation), inside a base directory whose every ancestor belongs to the user or
 * to root and is not writable by others unless sticky (as {@code /tmp} is); the base is the
 * first such directory of the property {@code vandrel.tmpdir} (if set, the only one tried),
 * {@code java.io.tmpdir}, {@code $XDG_RUNTIME_DIR} and {@code ~/.cache}. The extracted file is
 * checked (a regular file of the user's, not accessible to others, with the SHA-256 digest of
 * the bundled bytes) before it is loaded, and deleted with its directory right after loading.
 * Directories of this kind left by a virtual machine that died before it could delete them
 * (named {@code vandrel-PID-N}, owned by the user, PID no longer running, holding nothing but
 * the library) are removed at the next start. To load a library of your own instead, set
 * {@code -Dvandrel.library.path=DIR} (loads {@code DIR/libvandrel.so}) or {@code
 * -Dvandrel.useLibraryPath=true} (loads {@code libvandrel.so} from {@code java.library.path}).
 *
 * <p>Calls may run on several threads at once. They share one process-wide abort flag: {@link
 * #abort(int)} or an interrupt signal (SIGINT) stops every computation that is running, each of
 * them throws "user abort", and the flag is cleared when the last of them returns. While a call
 * runs, SIGINT raises that flag instead of ending the process; the previous SIGINT action is
 * restored when the last running call returns.
 */
public final class JNIVand {
  /** Target: all frequent patterns. */
  public static final int ALL = 0;
  /** Target: closed patterns (no proper superpattern has the same support). */
  public static final int CLOSED = 1;
  /** Target: maximal patterns (no proper superpattern is frequent). */
  public static final int MAXIMAL = 2;
  /** Target kind, added to the target: permutation patterns (every item at most once). */
  public static final int PERMUTATIONS = 0x100;
  /** Target kind, added to the target: sequence patterns (items may repeat). */
  public static final int SEQUENCES = 0x400;

  /** Search variant: repository search for sets, filter search for ordered patterns. */
  public static final int AUTO = 0;
  /** Search variant: basic search. */
  public static final int BASIC = 1;
  /** Search variant: filter search (trains reduced to the windows of the current pattern). */
  public static final int FILTER = 2;
  /** Search variant: search with a repository of the closed or maximal patterns found. */
  public static final int REPOSITORY = 3;

  /** Mode bit: no perfect-extension pruning in the set searches. */
  public static final int NO_PERFECT = 0x02;
  /** Mode bit: no re-sorting of the candidates in the filter search. */
  public static final int NO_RESORT = 0x04;
  /** Mode bit: the ordered repository search tests every pattern against all recorded ones. */
  public static final int FULL_REPOSITORY = 0x100;
  /** Mode bit: repository searches select closed/maximal patterns through a sorted filter. */
  public static final int SORTED_FILTER = 0x200;

  private static final String LIBRARY = "vandrel";
  private static final String FILE = "libvandrel.so";
  private static final String RESOURCE = "/vandrel/native/" + FILE;
  // Extraction directories: "vandrel-" + pid of the JVM + "-" + random digits.
  private static final String PREFIX = "vandrel-";
  private static final java.util.regex.Pattern EXTRACTED =
      java.util.regex.Pattern.compile("vandrel-(\\d+)-\\d+");
  private static final LinkOption NOFOLLOW = LinkOption.NOFOLLOW_LINKS;

  static {
    String dir = System.getProperty("vandrel.library.path");
    if (dir != null && !dir.isEmpty())
      System.load(Path.of(dir, FILE).toAbsolutePath().toString());
    else if (Boolean.getBoolean("vandrel.useLibraryPath")) System.loadLibrary(LIBRARY);
    else loadBundled();
  }

  private JNIVand() {}

  /** Does nothing; calling it makes sure the library is loaded (by this class's initialiser). */
  static void ensureLoaded() {}

  /**
   * Extracts the bundled library into a private directory of the first safe base, checks it and
   * loads it. Throws UnsatisfiedLinkError when no base works, with each base's failure attached.
   */
  private static void loadBundled() {
    byte[] lib;
    try (InputStream in = JNIVand.class.getResourceAsStream(RESOURCE)) {
      if (in == null)
        throw new UnsatisfiedLinkError("no " + RESOURCE + " on the class path (to load another "
            + "copy, set -Dvandrel.library.path=DIR or -Dvandrel.useLibraryPath=true)");
      lib = in.readAllBytes();
    } catch (IOException e) {
      throw linkError("cannot read the bundled library", e);
    }
    byte[] digest = sha256(lib);
    UnsatisfiedLinkError failed = new UnsatisfiedLinkError("cannot load the bundled library");
    for (Path base : bases()) {
      try {
        int uid = ownUid();
        String unsafe = unsafeAncestor(base, uid);
        if (unsafe != null) {
          failed.addSuppressed(new IOException(unsafe));
          continue;
        }
        removeStale(base, uid);
        extractAndLoad(base, uid, lib, digest);
        return;
      } catch (IOException | UnsatisfiedLinkError e) {
        failed.addSuppressed(e);
      }
    }
    throw failed;
  }

  /** The base directories to try, in order. */
  private static List<Path> bases() {
    List<Path> out = new ArrayList<>();
    String own = System.getProperty("vandrel.tmpdir");
    if (own != null && !own.isEmpty()) return List.of(Path.of(own));
    String tmp = System.getProperty("java.io.tmpdir");
    if (tmp != null && !tmp.isEmpty()) out.add(Path.of(tmp));
    String run = System.getenv("XDG_RUNTIME_DIR");
    if (run != null && !run.isEmpty()) out.add(Path.of(run));
    String home = System.getProperty("user.home");
    if (home != null && !home.isEmpty()) out.add(Path.of(home, ".cache"));
    return out;
  }

  /** The effective user id of this process (the owner of its /proc entry). */
  private static int ownUid() throws IOException {
    return (Integer) Files.getAttribute(Path.of("/proc/self"), "unix:uid");
  }

  private static int mode(Path p) throws IOException {
    return (Integer) Files.getAttribute(p, "unix:mode", NOFOLLOW);
  }

  private static int uid(Path p) throws IOException {
    return (Integer) Files.getAttribute(p, "unix:uid", NOFOLLOW);
  }

  /**
   * Returns why another user could replace what is created in base (an ancestor owned by
   * someone else than uid or root, or writable by group or others without the sticky bit), or
   * null when none could. A missing ~/.cache is created first, private.
   */
  private static String unsafeAncestor(Path base, int uid) throws IOException {
    if (!Files.isDirectory(base) && base.getFileName() != null
        && base.getFileName().toString().equals(".cache"))
      Files.createDirectories(base,
          PosixFilePermissions.asFileAttribute(PosixFilePermissions.fromString("rwx------")));
    for (Path p = base.toRealPath(); p != null; p = p.getParent()) {
      int owner = uid(p), m = mode(p);
      if (owner != uid && owner != 0) return p + " belongs to another user";
      if ((m & 0022) != 0 && (m & 01000) == 0)
        return p + " is writable by other users (mode " + Integer.toOctalString(m & 07777) + ")";
    }
    return null;
  }

  /**
   * Extracts lib into a new private directory of base, checks the directory and the file (owner,
   * mode, kind, digest), loads it and deletes both again (the loaded mapping stays valid).
   */
  private static void extractAndLoad(Path base, int uid, byte[] lib, byte[] digest)
      throws IOException {
    Path dir = Files.createTempDirectory(base.toRealPath(),
        PREFIX + ProcessHandle.current().pid() + "-",
        PosixFilePermissions.asFileAttribute(PosixFilePermissions.fromString("rwx------")));
    Path file = dir.resolve(FILE);
    try {
      if (!Files.isDirectory(dir, NOFOLLOW) || uid(dir) != uid || (mode(dir) & 0077) != 0)
        throw new IOException(dir + " is not a private directory of this user");
      try (SeekableByteChannel ch = Files.newByteChannel(file,
              EnumSet.of(StandardOpenOption.CREATE_NEW, StandardOpenOption.WRITE),
              PosixFilePermissions.asFileAttribute(PosixFilePermissions.fromString("rw-------")));
          OutputStream out = Channels.newOutputStream(ch)) {
        out.write(lib);
      }
      if (!Files.isRegularFile(file, NOFOLLOW) || uid(file) != uid || (mode(file) & 0077) != 0)
        throw new IOException(file + " is not a private file of this user");
      byte[] got;
      try (InputStream in = Files.newInputStream(file, NOFOLLOW)) {
        DigestInputStream d = new DigestInputStream(in, sha256());
        d.transferTo(OutputStream.nullOutputStream());
        got = d.getMessageDigest().digest();
      }
      if (!Arrays.equals(got, digest))
        throw new IOException(file + " does not hold the bundled library");
      System.load(file.toString());
    } finally {
      deleteQuietly(file);
      deleteQuietly(dir);
    }
  }

  /**
   * Removes the extraction directories in base that a virtual machine left when it died before
   * deleting them: named as this class names them, owned by uid, the PID in the name not
   * running, holding nothing but regular files named as the library. Anything else is left.
   */
  private static void removeStale(Path base, int uid) {
    long self = ProcessHandle.current().pid();
    try (DirectoryStream<Path> entries = Files.newDirectoryStream(base, PREFIX + "*")) {
      for (Path dir : entries) {
        java.util.regex.Matcher m = EXTRACTED.matcher(dir.getFileName().toString());
        if (!m.matches()) continue;
        long pid;
        try {
          pid = Long.parseLong(m.group(1));
        } catch (NumberFormatException tooLong) {
          continue;
        }
        if (pid == self || ProcessHandle.of(pid).isPresent()) continue;
        if (!Files.isDirectory(dir, NOFOLLOW) || uid(dir) != uid) continue;
        List<Path> files = new ArrayList<>();
        boolean onlyLibrary = true;
        try (DirectoryStream<Path> inside = Files.newDirectoryStream(dir)) {
          for (Path f : inside) {
            onlyLibrary &= f.getFileName().toString().equals(FILE)
                && Files.isRegularFile(f, NOFOLLOW);
            files.add(f);
          }
        }
        if (!onlyLibrary) continue;
        for (Path f : files) deleteQuietly(f);
        deleteQuietly(dir);
      }
    } catch (IOException | RuntimeException e) {
      // A base that cannot be listed holds nothing this process could clean up.
    }
  }

  private static void deleteQuietly(Path p) {
    try {
      Files.deleteIfExists(p);
    } catch (IOException e) {
      p.toFile().deleteOnExit();
    }
  }

  private static MessageDigest sha256() {
    try {
      return MessageDigest.getInstance("SHA-256");
    } catch (NoSuchAlgorithmException e) {
      throw linkError("no SHA-256 digest to check the bundled library", e);
    }
  }

  private static byte[] sha256(byte[] bytes) {
    return sha256().digest(bytes);
  }

  private static UnsatisfiedLinkError linkError(String message, Exception cause) {
    UnsatisfiedLinkError err = new UnsatisfiedLinkError(message + ": " + cause.getMessage());
    err.initCause(cause);
    return err;
  }

  /**
   * Mines frequent synchronous patterns, or the pattern spectrum of the data.
   *
   * <p>The arguments are checked in this order, and the first bad one throws: {@code trains} null
   * ({@link NullPointerException} "trains"); an invalid target ({@link IllegalArgumentException}
   * "invalid target type"); {@code width} negative or NaN ("width must be &gt;= 0"); {@code zmin}
   * &lt;= 0 ("zmin must be &gt; 0"); {@code zmax} &gt; 0 and below {@code zmin} ("zmax must be
   * &gt;= zmin"); {@code algo} not 0 to 3 ("invalid algorithm variant"); then, train by train, a
   * null element ({@link NullPointerException} "trains[i]") or an event time that is NaN or
   * infinite ({@link IllegalArgumentException} "trains[i][j] is not a finite number").
   *
   * @param trains element {@code i} holds the event times of item {@code i}, in any order; must
   *     not be null, nor any of its elements; every time must be finite
   * @param width window width: the largest distance between the earliest and the latest event of
   *     one occurrence; at least 0
   * @param target the low byte, with bit 0x04 ignored, selects {@link #ALL} (0), {@link #CLOSED}
   *     (1) or {@link #MAXIMAL} (2); the bits above it select the pattern kind: exactly {@link
   *     #PERMUTATIONS} (0x100) gives permutation patterns, exactly {@link #SEQUENCES} (0x400)
   *     sequence patterns, any other value set patterns
   * @param supp minimum support; its absolute value is used, 0 counts as 1
   * @param zmin minimum number of items of a pattern; at least 1
   * @param zmax maximum number of items of a pattern; 0 or less means no limit
   * @param report its first character selects the result: '#' or '|' asks for the spectrum as
   *     three arrays, '-' or '=' for the spectrum as {@link qel.PatSpecElem} objects, anything
   *     else (also an empty string or null) for the patterns
   * @param algo search variant: {@link #AUTO} (0), {@link #BASIC} (1), {@link #FILTER} (2) or
   *     {@link #REPOSITORY} (3); all give the same patterns
   * @param mode option bits, any combination of {@link #NO_PERFECT}, {@link #NO_RESORT}, {@link
   *     #FULL_REPOSITORY} and {@link #SORTED_FILTER}; other bits are ignored. They change how the
   *     search runs, not what it finds
   * @param border may be null; element {@code k} is the minimum support of patterns with {@code
   *     k} items (in addition to {@code supp}); sizes beyond its end and negative or zero values
   *     are not restricted
   * @return for patterns: an {@code Object[2]} holding an {@code int[][]} of the patterns (every
   *     pattern an array of item indices) and an {@code int[]} with the support of every pattern,
   *     at the same index. For a spectrum with '#' or '|': an {@code Object[3]} holding an {@code
   *     int[]} of sizes, an {@code int[]} of supports and a {@code double[]} of pattern counts, one
   *     entry per nonzero cell, ordered by size and then support. For a spectrum with '-' or '=':
   *     an {@code Object[]} of {@link qel.PatSpecElem}, one per nonzero cell in the same order
   * @throws NullPointerException if {@code trains} or one of its elements is null
   * @throws IllegalArgumentException if an argument is out of range or an event time is not
   *     finite (messages above)
   * @throws InterruptedException "user abort" if the call was stopped by {@link #abort(int)} or
   *     SIGINT (also when the flag was raised before the call); the last running call to return
   *     clears the flag
   * @throws OutOfMemoryError "not enough memory" if the library ran out of memory; nothing is
   *     left allocated
   * @throws ClassNotFoundException "qel/PatSpecElem" if the '-' or '=' form is asked for and that
   *     class or its constructor cannot be found
   */
  public static native Object vandrel(
      double[][] trains,
      double width,
      int target,
      int supp,
      int zmin,
      int zmax,
      String report,
      int algo,
      int mode,
      int[] border)
      throws InterruptedException, ClassNotFoundException;

  /** Surrogate method: the data themselves (mined once, whatever {@code cnt} says). */
  public static final int SUR_IDENTITY = 0;
  /** Surrogate method: every event time uniform in the window, counts per train kept. */
  public static final int SUR_RANDOM = 1;
  /** Surrogate method: every event time moved by its own jitter. */
  public static final int SUR_DITHER = 2;
  /** Surrogate method: every train shifted as a whole by one jitter. */
  public static final int SUR_SHIFT = 3;
  /** Surrogate method: every event drawn from the pooled events of all trains, jittered. */
  public static final int SUR_KERNEL = 4;
  /** Surrogate method: the pooled events dealt anew to the trains, jittered. */
  public static final int SUR_PERMUTE = 5;
  /** Surrogate method: as {@link #SUR_PERMUTE} within every block of length {@code delta}. */
  public static final int SUR_PERMUTE_BLOCKS = 6;

  /** Jitter density: uniform on [-sigma, sigma). */
  public static final int DENS_UNIFORM = 0;
  /** Jitter density: triangular on [-sigma, sigma), peak at 0. */
  public static final int DENS_TRIANGULAR = 1;
  /** Jitter density: normal with standard deviation sigma. */
  public static final int DENS_NORMAL = 2;

  /** Most worker threads {@link #genpsp} starts, whatever {@code threads} asks for. */
  public static final int MAX_THREADS = 256;

  /**
   * Generates the pattern spectrum of chance: mines {@code cnt} surrogate data sets derived
   * from the trains by a randomisation method, on worker threads, and returns the average
   * number of patterns per surrogate for every pattern size and support.
   *
   * <p>The arguments are checked as for {@link #vandrel} ({@code trains}, target, {@code width},
   * {@code zmin}, {@code zmax}, {@code algo}), then in this order: {@code method} not 0 to 6
   * ({@link IllegalArgumentException} "invalid surrogate method"); {@code dens} not 0 to 2
   * ("invalid density function"); {@code sigma} negative or NaN ("sigma must not be
   * negative"); {@code delta} not a finite number above 0 ("delta must be positive"); then the
   * trains as for {@link #vandrel}.
   *
   * <p>For a fixed nonzero {@code seed} and a fixed {@code threads} the result is the same on
   * every run and machine. Worker {@code i} seeds its generator with {@code seed + i} and mines
   * ceil({@code cnt} / {@code threads}) surrogates, the last started worker the rest, so a run
   * on k threads adds up the counts of k one-thread runs seeded {@code seed}, {@code seed + 1},
   * ... over the same split.
   *
   * @param trains element {@code i} holds the event times of item {@code i}, as for {@link
   *     #vandrel}
   * @param width window width, at least 0
   * @param beg start of the time window of the surrogates; events before it are dropped; an
   *     infinite value takes the earliest event time, rounded down to an integer
   * @param end end of the time window; events after it are dropped; an infinite value takes the
   *     latest event time, rounded up. Jittered times wrap around within [beg, end)
   * @param sigma width of the jitter density, at least 0 (0: no jitter)
   * @param delta block length of {@link #SUR_PERMUTE_BLOCKS}, a finite number above 0 (checked
   *     for every method)
   * @param target as for {@link #vandrel}
   * @param supp minimum support; its absolute value is used
   * @param zmin minimum number of items of a pattern; at least 1
   * @param zmax maximum number of items of a pattern; 0 or less means no limit
   * @param report its first character selects the form of the spectrum: '-' or '=' an array of
   *     {@link qel.PatSpecElem}, anything else the three arrays of {@link #vandrel}
   * @param algo search variant, as for {@link #vandrel}
   * @param mode option bits, as for {@link #vandrel}
   * @param cnt number of surrogates; 0 or less counts as 1, and {@link #SUR_IDENTITY} always
   *     mines the data once
   * @param method surrogate method {@link #SUR_IDENTITY} (0) to {@link #SUR_PERMUTE_BLOCKS} (6)
   * @param dens jitter density {@link #DENS_UNIFORM} (0), {@link #DENS_TRIANGULAR} (1) or
   *     {@link #DENS_NORMAL} (2)
   * @param seed seed of the random generators; 0 takes the current time in seconds
   * @param threads number of worker threads; 0 or less means the number of processors online;
   *     more than {@link #MAX_THREADS} count as {@link #MAX_THREADS}, and never more workers
   *     start than there are surrogates
   * @param progress may be null or empty; otherwise element 0 is set to 0 when the call starts
   *     and then shows the latest multiple of 20 surrogates this call had finished before its
   *     latest finished one (written from the worker threads). When an array is given, every new
   *     multiple of 20 is also printed to standard error (right-aligned in ten columns followed
   *     by ten backspaces); without one nothing is printed
   * @return the spectrum of patterns per surrogate, as for {@link #vandrel}: each count divided
   *     by {@code cnt}
   * @throws NullPointerException if {@code trains} or one of its elements is null
   * @throws IllegalArgumentException if an argument is out of range (messages above)
   * @throws InterruptedException "user abort" if the call was stopped by {@link #abort(int)} or
   *     SIGINT; every worker has ended when it is thrown
   * @throws OutOfMemoryError "not enough memory" if the library ran out of memory
   * @throws ClassNotFoundException "qel/PatSpecElem" if the '-' or '=' form is asked for and that
   *     class or its constructor cannot be found
   */
  public static native Object genpsp(
      double[][] trains,
      double width,
      double beg,
      double end,
      double sigma,
      double delta,
      int target,
      int supp,
      int zmin,
      int zmax,
      String report,
      int algo,
      int mode,
      int cnt,
      int method,
      int dens,
      int seed,
      int threads,
      int[] progress)
      throws InterruptedException, ClassNotFoundException;

  /**
   * Estimates the pattern spectrum that chance alone gives in the data, from the trains' event
   * counts and without mining: for every pattern size and support, the expected number of
   * patterns. Much faster than a spectrum of surrogate data.
   *
   * <p>Every event anchors a window of width {@code width}; the number of trains (for sequence
   * patterns: of events) in it gives the number of potential occurrences of every pattern size,
   * and a Poisson model spreads these over the possible patterns. With {@code alpha} &lt;= 0 all
   * patterns of a size are taken as equally likely (simple estimate, no random numbers). With
   * {@code alpha} &gt; 0, {@code smpls} patterns per size are drawn at random and weighted by
   * their trains' event rates, which are first moved towards the uniform rate 1/n by the factor
   * {@code alpha} (1: the plain relative event counts; between 0 and 1: closer to uniform); the
   * estimated counts are normalised to the counted occurrences (complex estimate). Sizes run up
   * to one less than the number of trains.
   *
   * <p>The arguments are checked in this order, and the first bad one throws: {@code trains}
   * null ({@link NullPointerException} "trains"); an invalid target ({@link
   * IllegalArgumentException} "invalid target type"); {@code width} negative or NaN ("width must
   * be &gt;= 0"); {@code zmin} &lt;= 0 ("zmin must be &gt; 0"); {@code zmax} &gt; 0 and below
   * {@code zmin} ("zmax must be &gt;= zmin"); {@code smpls} &lt;= 0 ("smpls must be &gt; 0");
   * then, train by train, a null element ({@link NullPointerException} "trains[i]") or an event
   * time that is NaN or infinite ({@link IllegalArgumentException} "trains[i][j] is not a finite
   * number").
   *
   * <p>Calls on several threads at once are serialised where they share the process-wide random
   * generator, so each gives what it gives alone; they are not stopped by {@link #abort(int)}
   * while estimating, but a raised flag is reported when the estimate is done.
   *
   * @param trains element {@code i} holds the event times of item {@code i}, in any order; must
   *     not be null, nor any of its elements; every time must be finite
   * @param width window width; at least 0 (infinite: every window reaches to the last event)
   * @param alpha rate weight: 0 or less, or NaN, selects the simple estimate; above 0 the
   *     complex one. Above 1 the rates are stretched away from uniform; a rate pushed below 0
   *     makes the affected pattern probabilities meaningless, and cells whose estimate is not a
   *     number are left out (never filled with an arbitrary count)
   * @param target as for {@link #vandrel}; only the pattern kind matters: exactly {@link
   *     #PERMUTATIONS} estimates permutation patterns (ordered arrangements), exactly {@link
   *     #SEQUENCES} sequence patterns, any other kind sets
   * @param supp smallest support estimated; its absolute value is used. 0 also gives the
   *     expected number of patterns with support 0 in the complex estimate (the simple estimate
   *     writes none). The largest support is the largest number of events in one train
   * @param zmin smallest pattern size estimated; at least 1
   * @param zmax largest pattern size estimated; 0 or less means no limit
   * @param report its first character selects the form of the result: '-' or '=' an array of
   *     {@link qel.PatSpecElem}, anything else (also an empty string or null) three arrays
   * @param equiv resolution: expected counts are multiplied by it, rounded to integers and
   *     divided by it again, so values are multiples of 1/{@code equiv} and expected counts below
   *     1/(2 {@code equiv}) are left out; 0 or less counts as 1. Expected counts whose product with
   *     {@code equiv} reaches 2^64 are returned as (2^64 - 1)/{@code equiv}
   * @param smpls number of sampled patterns per size for the complex estimate; at least 1
   * @param seed seed of the random generator of the complex estimate; the same positive seed
   *     gives the same spectrum; 0 or less means the current time in seconds
   * @return an {@code Object[3]} holding an {@code int[]} of sizes, an {@code int[]} of supports
   *     and a {@code double[]} of expected pattern counts, one entry per nonzero cell, ordered by
   *     size and then support; for '-' or '=' an {@code Object[]} of {@link qel.PatSpecElem} in
   *     the same order
   * @throws NullPointerException if {@code trains} or one of its elements is null
   * @throws IllegalArgumentException if an argument is out of range or an event time is not
   *     finite (messages above)
   * @throws InterruptedException "user abort" if the abort flag was raised by {@link #abort(int)}
   *     or SIGINT before or during the call; the last running call to return clears the flag
   * @throws OutOfMemoryError "not enough memory" if the library ran out of memory; nothing is
   *     left allocated
   * @throws ClassNotFoundException "qel/PatSpecElem" if the '-' or '=' form is asked for and that
   *     class or its constructor cannot be found
   */
  public static native Object estpsp(
      double[][] trains,
      double width,
      double alpha,
      int target,
      int supp,
      int zmin,
      int zmax,
      String report,
      int equiv,
      int smpls,
      int seed)
      throws InterruptedException, ClassNotFoundException;

  /**
   * Raises or clears the process-wide abort flag. A nonzero state stops every running
   * computation at its next check (each throws "user abort"; the last to return clears the
   * flag); a flag raised while nothing runs stops the next call. 0 clears a pending request.
   *
   * @param state 0 to clear the flag, any other value to request an abort
   */
  public static native void abort(int state);
}
