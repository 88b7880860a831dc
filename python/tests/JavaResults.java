// Prints what the Java binding returns for mining cases on a data file, in a plain line format
// that the Python tests read: "case k", then "p support item..." per pattern or
// "s size support value" per spectrum cell.
//
//   java -cp vandrel.jar JavaResults.java DATA CASE...
//
// CASE is "width target supp zmin zmax report algo mode border" for a mining call, or
// "est width alpha target supp zmin zmax equiv smpls seed" for an estimated spectrum.
// DATA holds one train per line (times separated by blanks, lines starting with '#' skipped);
// border is a comma-separated list or "-" for none.
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import vandrel.JNIVand;

public class JavaResults {
  public static void main(String[] args) throws Exception {
    List<double[]> rows = new ArrayList<>();
    for (String line : Files.readAllLines(Path.of(args[0]))) {
      if (line.startsWith("#")) continue;
      String s = line.trim();
      if (s.isEmpty()) {
        rows.add(new double[0]);
        continue;
      }
      String[] f = s.split("\\s+");
      double[] t = new double[f.length];
      for (int i = 0; i < f.length; i++) t[i] = Double.parseDouble(f[i]);
      rows.add(t);
    }
    double[][] trains = rows.toArray(new double[0][]);
    StringBuilder out = new StringBuilder();
    for (int k = 1; k < args.length; k++) {
      String[] a = args[k].split(" ");
      out.append("case ").append(k - 1).append('\n');
      if (a[0].equals("est")) {
        Object[] e =
            (Object[])
                JNIVand.estpsp(trains, Double.parseDouble(a[1]), Double.parseDouble(a[2]),
                    Integer.decode(a[3]), Integer.parseInt(a[4]), Integer.parseInt(a[5]),
                    Integer.parseInt(a[6]), "#", Integer.parseInt(a[7]), Integer.parseInt(a[8]),
                    Integer.parseInt(a[9]));
        cells(out, e);
        continue;
      }
      int[] border = null;
      if (!a[8].equals("-")) {
        String[] b = a[8].split(",");
        border = new int[b.length];
        for (int i = 0; i < b.length; i++) border[i] = Integer.parseInt(b[i]);
      }
      Object r =
          JNIVand.vandrel(trains, Double.parseDouble(a[0]), Integer.decode(a[1]),
              Integer.parseInt(a[2]), Integer.parseInt(a[3]), Integer.parseInt(a[4]), a[5],
              Integer.parseInt(a[6]), Integer.decode(a[7]), border);
      Object[] res = (Object[]) r;
      if (res.length == 2) {
        int[][] sets = (int[][]) res[0];
        int[] supps = (int[]) res[1];
        for (int i = 0; i < sets.length; i++) {
          out.append("p ").append(supps[i]);
          for (int item : sets[i]) out.append(' ').append(item);
          out.append('\n');
        }
      } else {
        cells(out, res);
      }
    }
    System.out.print(out);
  }

  // A spectrum in its three-array form, one line per cell; values printed exactly.
  static void cells(StringBuilder out, Object[] res) {
    int[] sizes = (int[]) res[0];
    int[] supps = (int[]) res[1];
    double[] vals = (double[]) res[2];
    for (int i = 0; i < sizes.length; i++)
      out.append("s ").append(sizes[i]).append(' ').append(supps[i]).append(' ')
          .append(Double.toHexString(vals[i])).append('\n');
  }
}
