package vandrel.demo;

import java.io.IOException;
import java.io.PrintStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.Comparator;
import java.util.HashSet;
import java.util.List;
import java.util.Locale;
import java.util.Set;
import java.util.TreeMap;
import vandrel.AbortedException;
import vandrel.Options;
import vandrel.Pattern;
import vandrel.PatternSpectrum;
import vandrel.Significance;
import vandrel.SurrogateMethod;
import vandrel.Target;
import vandrel.Vandrel;

/**
 * Mines a file of spike trains (the format of {@link GenData}): prints the closed synchronous
 * patterns with their supports and the pattern spectrum, tests which patterns chance does not
 * explain, and, when the file names injected assemblies, checks that each of them is found and
 * significant. Exits with status 1 if one is not, or if the input is bad.
 */
public final class Demo {
  static final String USAGE =
      """
      usage: java vandrel.demo.Demo [options] [FILE]

      Mines the closed synchronous patterns of FILE (default examples/assemblies.txt), prints
      them with their pattern spectrum, and tests which of them chance does not explain. FILE
      holds one train per line, event times separated by blanks; '#' lines are comments, and a
      comment "# assembly i j k support n" names an injected assembly that must be found and
      significant.

        --width W    window width, in the unit of the event times (default 0.003, i.e. 3 ms
                     for the bundled file, whose times are in seconds)
        --support S  smallest support of a printed pattern (default 10)
        --zmin Z     smallest number of items of a printed pattern (default 4)
        --level L    significance level of the test, in (0, 1) (default 0.05)
        --surrogates N  number of surrogate data sets (default 200; the test says when the
                     level needs more)
        --jitter J   largest jitter of an event in the surrogates, in the unit of the event
                     times (default 5 times the width; --sigma is the older name)
        --help       print this text

      The test takes all closed patterns of two or more items with support 2 or more and, for
      every pattern size, compares the largest support in the data with the largest supports
      in the surrogates: p = (1 + surrogates reaching it) / (1 + surrogates), Holm-corrected
      over the sizes tested; patterns that another significant pattern explains are dropped.
      """;

  static final int SEED = 1; // fixed, so that every run prints the same

  private Demo() {}

  /** A bad command line or input file; the message is printed as it stands. */
  static final class BadInput extends Exception {
    private static final long serialVersionUID = 1L;

    BadInput(String message) {
      super(message);
    }
  }

  /** Trains and injected assemblies read from an example file. */
  record Data(double[][] trains, List<int[]> assemblies, List<Integer> occurrences) {}

  static Data read(Path file) throws BadInput {
    List<String> lines;
    try {
      lines = Files.readAllLines(file, StandardCharsets.US_ASCII);
    } catch (java.nio.file.NoSuchFileException e) {
      throw new BadInput("cannot read " + file + ": no such file");
    } catch (IOException e) {
      throw new BadInput("cannot read " + file + ": " + e);
    }
    List<double[]> trains = new ArrayList<>();
    List<int[]> assemblies = new ArrayList<>();
    List<Integer> occurrences = new ArrayList<>();
    for (int n = 0; n < lines.size(); n++) {
      String s = lines.get(n).strip(), where = file + ":" + (n + 1) + ": ";
      if (s.startsWith("# assembly ")) {
        String[] f = s.substring(11).split(" support ");
        try {
          assemblies.add(
              Arrays.stream(f[0].trim().split("\\s+")).mapToInt(Integer::parseInt).toArray());
          occurrences.add(Integer.parseInt(f[1].trim()));
        } catch (RuntimeException e) {
          throw new BadInput(where + "expected \"# assembly i j k ... support n\"");
        }
      } else if (!s.startsWith("#")) {
        String[] f = s.isEmpty() ? new String[0] : s.split("\\s+");
        double[] t = new double[f.length];
        for (int k = 0; k < f.length; k++) {
          try {
            t[k] = Double.parseDouble(f[k]);
          } catch (NumberFormatException e) {
            t[k] = Double.NaN;
          }
          if (!Double.isFinite(t[k])) throw new BadInput(where + "\"" + f[k] + "\" is not a number");
        }
        trains.add(t);
      }
    }
    return new Data(trains.toArray(new double[0][]), assemblies, occurrences);
  }

  /**
   * Runs the demo; see {@link #USAGE}.
   *
   * @param args the options and the file
   */
  public static void main(String[] args) {
    try {
      System.exit(run(args, System.out));
    } catch (BadInput e) {
      System.err.println("Demo: " + e.getMessage());
      System.exit(1);
    } catch (AbortedException e) {
      System.err.println("Demo: stopped");
      System.exit(1);
    }
  }

  static int run(String[] args, PrintStream out) throws BadInput {
    double width = 0.003;
    int supp = 10, zmin = 4;
    double level = 0.05, sigma = Double.NaN;
    int surrogates = 200;
    Path file = Path.of("examples/assemblies.txt");
    for (int i = 0; i < args.length; i++) {
      String a = args[i];
      switch (a) {
        case "--help", "-h" -> {
          out.print(USAGE);
          return 0;
        }
        case "--width" -> width = number(args, ++i, a);
        case "--support" -> supp = (int) integer(args, ++i, a);
        case "--zmin" -> zmin = (int) integer(args, ++i, a);
        case "--level" -> level = number(args, ++i, a);
        case "--surrogates" -> surrogates = (int) integer(args, ++i, a);
        case "--jitter", "--sigma" -> sigma = number(args, ++i, a);
        default -> {
          if (a.startsWith("-")) throw new BadInput("unknown option " + a + " (try --help)");
          file = Path.of(a);
        }
      }
    }
    Options printed;
    try {
      printed = Options.builder(width).target(Target.CLOSED).minSupport(supp).minSize(zmin)
          .count(surrogates).method(SurrogateMethod.DITHER)
          .jitter(Double.isNaN(sigma) ? 5 * width : sigma).seed(SEED).build();
    } catch (IllegalArgumentException e) {
      throw new BadInput(e.getMessage());
    }
    if (!(level > 0 && level < 1)) throw new BadInput("--level must be in (0, 1)");
    Data d = read(file);
    long events = Arrays.stream(d.trains).mapToLong(t -> t.length).sum();
    out.printf(Locale.ROOT, "%s: %d trains, %d events%n", file, d.trains.length, events);
    out.printf(
        Locale.ROOT,
        "window width %s, in the unit of the event times (seconds in the bundled file)%n%n",
        width);

    // All closed patterns of two or more items with support 2 or more: the printed ones are
    // among them, their spectrum shows where chance ends, and the test runs on all of them.
    Options all =
        printed.toBuilder().minSupport(Math.min(supp, 2)).minSize(Math.min(zmin, 2)).build();
    long t0 = System.nanoTime();
    List<Pattern> closed = Vandrel.mine(d.trains, all);
    long t1 = System.nanoTime();
    Significance.Result test;
    try {
      test = Significance.test(d.trains, all, Significance.Settings.defaults().withLevel(level),
          null);
    } catch (IllegalArgumentException e) {
      throw new BadInput(e.getMessage());
    }
    String against = String.format(Locale.ROOT, "%d surrogates (every event moved by up to %s)",
        test.surrogates(), all.jitterUsed());
    int tested = test.sizes().size();
    Set<Pattern> sig = new HashSet<>();
    for (Significance.Found f : test.kept()) sig.add(f.pattern());
    for (String w : test.warnings()) out.println("warning: " + w);

    List<Pattern> pats = new ArrayList<>();
    for (Pattern p : closed) if (p.support() >= supp && p.size() >= zmin) pats.add(p);
    pats.sort(
        Comparator.comparingInt(Pattern::size).reversed()
            .thenComparing(Comparator.comparingInt(Pattern::support).reversed())
            .thenComparing(Pattern::items, Arrays::compare));
    out.printf(
        Locale.ROOT,
        "closed patterns with support >= %d and size >= %d (%d of %d mined in %.2f s):%n",
        supp, zmin, pats.size(), closed.size(), (t1 - t0) / 1e9);
    for (Pattern p : pats)
      out.printf(
          "  %-28s support %-4d %s%s%n",
          Arrays.toString(p.items()),
          p.support(),
          sig.contains(p) ? "significant" : "chance",
          assembly(d, p) ? ", an injected assembly" : "");

    TreeMap<Integer, StringBuilder> rows = new TreeMap<>();
    for (PatternSpectrum.Cell c : Vandrel.spectrum(d.trains, all))
      rows.computeIfAbsent(c.size(), z -> new StringBuilder())
          .append(String.format(Locale.ROOT, " %d:%.0f", c.support(), c.count()));
    out.printf(
        "%npattern spectrum of the %d closed patterns with support >= %d and size >= %d"
            + " (size: support:count ...):%n",
        closed.size(), all.minSupport(), all.minSize());
    rows.forEach((z, sb) -> out.printf("  size %d:%s%n", z, sb));
    out.printf(
        Locale.ROOT,
        "%n%d of these %d patterns are significant: against %s,%n"
            + "no chance pattern of their size reached their support often enough for level %s"
            + "%n(Holm-corrected over the %d pattern sizes tested; patterns that another"
            + " significant one explains are left out)%n",
        sig.size(), closed.size(), against, level, tested);

    if (d.assemblies.isEmpty()) {
      out.println("\nthe file names no injected assemblies; nothing to check");
      return 0;
    }
    out.println("\ninjected assemblies:");
    int missing = 0;
    for (int a = 0; a < d.assemblies.size(); a++) {
      int[] want = d.assemblies.get(a).clone();
      Arrays.sort(want);
      Pattern found = null;
      for (Pattern p : closed) if (Arrays.equals(p.items(), want)) found = p;
      boolean significant = found != null && sig.contains(found);
      if (!significant) missing++;
      out.printf(
          "  %-28s %d occurrences: %s%n",
          Arrays.toString(want),
          d.occurrences.get(a),
          found == null
              ? "MISSING"
              : "found with support " + found.support()
                  + (significant ? ", significant" : ", NOT SIGNIFICANT"));
    }
    out.println(
        missing == 0
            ? "all injected assemblies found and significant"
            : missing + " of " + d.assemblies.size()
                + " injected assemblies missing or not significant");
    return missing == 0 ? 0 : 1;
  }

  static boolean assembly(Data d, Pattern p) {
    for (int[] a : d.assemblies) {
      int[] s = a.clone();
      Arrays.sort(s);
      if (Arrays.equals(s, p.items())) return true;
    }
    return false;
  }

  static double number(String[] args, int i, String option) throws BadInput {
    if (i >= args.length) throw new BadInput(option + " needs a value (try --help)");
    try {
      return Double.parseDouble(args[i]);
    } catch (NumberFormatException e) {
      throw new BadInput(option + ": \"" + args[i] + "\" is not a number");
    }
  }

  static long integer(String[] args, int i, String option) throws BadInput {
    if (i >= args.length) throw new BadInput(option + " needs a value (try --help)");
    try {
      return Integer.parseInt(args[i]);
    } catch (NumberFormatException e) {
      throw new BadInput(option + ": \"" + args[i] + "\" is not a whole number");
    }
  }
}
