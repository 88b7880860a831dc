package vandrel.demo;

import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.Comparator;
import java.util.List;
import java.util.Locale;
import java.util.TreeMap;
import qel.PatSpecElem;
import vandrel.JNIVand;

/**
 * Mines the example data of {@link GenData}: prints the closed synchronous patterns with their
 * supports and the pattern spectrum, and checks that every injected assembly is among the
 * patterns found. Exits with status 1 if one is missing.
 */
public final class Demo {
  static final double WIDTH = 0.003; // seconds: the jitter of an assembly fits into it
  static final int SUPP = 10; // chance coincidences of 4 items at 20 Hz stay far below this
  static final int ZMIN = 4;

  private Demo() {}

  /** Trains and injected assemblies read from an example file. */
  record Data(double[][] trains, List<int[]> assemblies, List<Integer> occurrences) {}

  static Data read(Path file) throws IOException {
    List<double[]> trains = new ArrayList<>();
    List<int[]> assemblies = new ArrayList<>();
    List<Integer> occurrences = new ArrayList<>();
    for (String line : Files.readAllLines(file, StandardCharsets.US_ASCII)) {
      String s = line.strip();
      if (s.startsWith("# assembly ")) {
        String[] f = s.substring(11).split(" support ");
        String[] items = f[0].trim().split("\\s+");
        assemblies.add(Arrays.stream(items).mapToInt(Integer::parseInt).toArray());
        occurrences.add(Integer.parseInt(f[1].trim()));
      } else if (!s.startsWith("#")) {
        trains.add(
            s.isEmpty()
                ? new double[0]
                : Arrays.stream(s.split("\\s+")).mapToDouble(Double::parseDouble).toArray());
      }
    }
    return new Data(trains.toArray(new double[0][]), assemblies, occurrences);
  }

  /**
   * Runs the demo.
   *
   * @param args the example file (default examples/assemblies.txt)
   * @throws Exception if the file cannot be read or mining fails
   */
  public static void main(String[] args) throws Exception {
    Path file = Path.of(args.length > 0 ? args[0] : "examples/assemblies.txt");
    Data d = read(file);
    long events = Arrays.stream(d.trains).mapToLong(t -> t.length).sum();
    System.out.printf(
        Locale.ROOT,
        "%s: %d trains, %d events; width %.3f s, support >= %d, size >= %d%n%n",
        file,
        d.trains.length,
        events,
        WIDTH,
        SUPP,
        ZMIN);

    long t0 = System.nanoTime();
    Object[] res =
        (Object[])
            JNIVand.vandrel(
                d.trains, WIDTH, JNIVand.CLOSED, SUPP, ZMIN, 0, "", JNIVand.AUTO, 0, null);
    long t1 = System.nanoTime();
    int[][] pats = (int[][]) res[0];
    int[] supps = (int[]) res[1];
    Integer[] order = new Integer[pats.length];
    for (int i = 0; i < order.length; i++) {
      order[i] = i;
      Arrays.sort(pats[i]);
    }
    Arrays.sort(
        order,
        Comparator.<Integer>comparingInt(i -> -pats[i].length)
            .thenComparingInt(i -> -supps[i])
            .thenComparing(i -> Arrays.toString(pats[i])));
    System.out.printf(
        Locale.ROOT, "closed patterns (%d, %.2f s):%n", pats.length, (t1 - t0) / 1e9);
    for (int i : order)
      System.out.printf("  %-28s support %d%n", Arrays.toString(pats[i]), supps[i]);

    // The spectrum of all closed patterns of two or more items shows where chance ends.
    Object[] psp =
        (Object[])
            JNIVand.vandrel(d.trains, WIDTH, JNIVand.CLOSED, 2, 2, 0, "=", JNIVand.AUTO, 0, null);
    TreeMap<Integer, StringBuilder> rows = new TreeMap<>();
    for (Object o : psp) {
      PatSpecElem e = (PatSpecElem) o;
      rows.computeIfAbsent(e.size(), z -> new StringBuilder())
          .append(String.format(Locale.ROOT, " %d:%.0f", e.support(), e.value()));
    }
    System.out.println("\npattern spectrum of the closed patterns (size: support:count ...):");
    rows.forEach((z, sb) -> System.out.printf("  size %d:%s%n", z, sb));

    System.out.println("\ninjected assemblies:");
    int missing = 0;
    for (int a = 0; a < d.assemblies.size(); a++) {
      int[] want = d.assemblies.get(a);
      int found = -1;
      for (int i = 0; i < pats.length; i++) if (Arrays.equals(pats[i], want)) found = i;
      if (found < 0) missing++;
      System.out.printf(
          "  %-28s %d occurrences: %s%n",
          Arrays.toString(want),
          d.occurrences.get(a),
          found < 0 ? "MISSING" : "found with support " + supps[found]);
    }
    System.out.println(missing == 0 ? "all injected assemblies found" : missing + " missing");
    if (missing > 0) System.exit(1);
  }
}
