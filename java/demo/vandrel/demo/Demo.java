package vandrel.demo;

import java.io.IOException;
import java.io.PrintStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.Comparator;
import java.util.List;
import java.util.Locale;
import java.util.TreeMap;
import vandrel.AbortedException;
import vandrel.Options;
import vandrel.Pattern;
import vandrel.PatternSpectrum;
import vandrel.Target;
import vandrel.Vandrel;

/**
 * Mines a file of spike trains (the format of {@link GenData}): prints the closed synchronous
 * patterns with their supports and the pattern spectrum, and, when the file names injected
 * assemblies, checks that each of them is among the patterns found. Exits with status 1 if one
 * is missing or the input is bad.
 */
public final class Demo {
  static final String USAGE =
      """
      usage: java vandrel.demo.Demo [--width W] [--support S] [--zmin Z] [FILE]

      Mines the closed synchronous patterns of FILE (default examples/assemblies.txt): one train
      per line, event times separated by blanks, '#' lines are comments, and a comment
      "# assembly i j k support n" names an injected assembly that must be found.

        --width W    window width, in the unit of the event times (default 0.003, i.e. 3 ms
                     for the bundled file, whose times are in seconds)
        --support S  smallest support of a printed pattern (default 10)
        --zmin Z     smallest number of items of a printed pattern (default 4)
        --help       print this text
      """;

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
        default -> {
          if (a.startsWith("-")) throw new BadInput("unknown option " + a + " (try --help)");
          file = Path.of(a);
        }
      }
    }
    Options printed;
    try {
      printed = Options.builder(width).target(Target.CLOSED).minSupport(supp).minSize(zmin).build();
    } catch (IllegalArgumentException e) {
      throw new BadInput(e.getMessage());
    }
    Data d = read(file);
    long events = Arrays.stream(d.trains).mapToLong(t -> t.length).sum();
    out.printf(Locale.ROOT, "%s: %d trains, %d events%n", file, d.trains.length, events);
    out.printf(
        Locale.ROOT,
        "window width %s, in the unit of the event times (seconds in the bundled file)%n%n",
        width);

    long t0 = System.nanoTime();
    List<Pattern> pats = new ArrayList<>(Vandrel.mine(d.trains, printed));
    long t1 = System.nanoTime();
    pats.sort(
        Comparator.comparingInt(Pattern::size).reversed()
            .thenComparing(Comparator.comparingInt(Pattern::support).reversed())
            .thenComparing(Pattern::items, Arrays::compare));
    out.printf(
        Locale.ROOT,
        "closed patterns with support >= %d and size >= %d (%d found in %.2f s):%n",
        supp, zmin, pats.size(), (t1 - t0) / 1e9);
    for (Pattern p : pats)
      out.printf("  %-28s support %d%n", Arrays.toString(p.items()), p.support());

    // The spectrum of all closed patterns of two or more items shows where chance ends.
    Options all = printed.toBuilder().minSupport(2).minSize(2).build();
    PatternSpectrum psp = Vandrel.spectrum(d.trains, all);
    TreeMap<Integer, StringBuilder> rows = new TreeMap<>();
    for (PatternSpectrum.Cell c : psp)
      rows.computeIfAbsent(c.size(), z -> new StringBuilder())
          .append(String.format(Locale.ROOT, " %d:%.0f", c.support(), c.count()));
    out.printf(
        "%npattern spectrum of all closed patterns with support >= %d and size >= %d"
            + " (size: support:count ...):%n",
        all.minSupport(), all.minSize());
    rows.forEach((z, sb) -> out.printf("  size %d:%s%n", z, sb));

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
      for (Pattern p : pats) if (Arrays.equals(p.items(), want)) found = p;
      if (found == null) missing++;
      out.printf(
          "  %-28s %d occurrences: %s%n",
          Arrays.toString(want),
          d.occurrences.get(a),
          found == null ? "MISSING" : "found with support " + found.support());
    }
    out.println(
        missing == 0
            ? "all injected assemblies found"
            : missing + " of " + d.assemblies.size() + " injected assemblies missing");
    return missing == 0 ? 0 : 1;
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
