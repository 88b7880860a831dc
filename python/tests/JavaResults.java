// Prints what the Java binding returns for cases on a data file, in a plain line format that
// the Python tests read: "case k", then "p support item..." per pattern, "s size support value"
// per spectrum cell (values as hex doubles), "n surrogates seed" for a surrogate run, or
// "e message" when the typed API rejected the options or the call.
//
//   java -cp vandrel.jar JavaResults.java DATA CASE...
//
// A CASE for the natives is "width target supp zmin zmax report algo mode border" for a mining
// call (border a comma-separated list or "-" for none), or "est width alpha target supp zmin
// zmax equiv smpls seed" for an estimated spectrum. A CASE for the typed API is "mine",
// "spectrum" or "surrogates" followed by settings name=value: the names of Options.Builder's
// methods, enum values by constant name, a border as a comma-separated list.
// DATA holds one train per line (times separated by blanks, lines starting with '#' skipped).
import java.lang.reflect.InvocationTargetException;
import java.lang.reflect.Method;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import vandrel.JNIVand;
import vandrel.Options;
import vandrel.Pattern;
import vandrel.PatternSpectrum;
import vandrel.Vandrel;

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
      if (List.of("mine", "spectrum", "surrogates").contains(a[0])) {
        typed(out, trains, a);
        continue;
      }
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

  // A case of the typed API: the options built from the settings, then the call.
  static void typed(StringBuilder out, double[][] trains, String[] a) throws Exception {
    try {
      Options o = options(a);
      switch (a[0]) {
        case "mine" -> {
          for (Pattern p : Vandrel.mine(trains, o)) {
            out.append("p ").append(p.support());
            for (int item : p.items()) out.append(' ').append(item);
            out.append('\n');
          }
        }
        case "spectrum" -> cells(out, Vandrel.spectrum(trains, o));
        case "surrogates" -> {
          PatternSpectrum s = Vandrel.surrogateSpectrum(trains, o, null);
          out.append("n ").append(s.surrogates()).append(' ').append(s.seed()).append('\n');
          cells(out, s);
        }
        default -> throw new IllegalStateException("unknown job " + a[0]);
      }
    } catch (IllegalArgumentException e) {
      out.append("e ").append(e.getMessage()).append('\n');
    }
  }

  // The options of a job: every name=value after the job's name applied to the builder by the
  // method of that name.
  static Options options(String[] a) throws Exception {
    double width = Double.NaN;
    for (int i = 1; i < a.length; i++)
      if (a[i].startsWith("width=")) width = Double.parseDouble(a[i].substring(6));
    Options.Builder b = Options.builder(width);
    for (int i = 1; i < a.length; i++) {
      int eq = a[i].indexOf('=');
      String name = a[i].substring(0, eq), value = a[i].substring(eq + 1);
      if (name.equals("width")) continue;
      Method m = setter(name);
      try {
        m.invoke(b, convert(m.getParameterTypes()[0], value));
      } catch (InvocationTargetException e) {
        if (e.getCause() instanceof RuntimeException r) throw r;
        throw e;
      }
    }
    return b.build();
  }

  static Method setter(String name) {
    for (Method m : Options.Builder.class.getMethods())
      if (m.getName().equals(name) && m.getParameterCount() == 1) return m;
    throw new IllegalStateException("Options.Builder has no setting " + name);
  }

  @SuppressWarnings({"unchecked", "rawtypes"})
  static Object convert(Class<?> type, String value) {
    if (type == double.class) return Double.parseDouble(value);
    if (type == int.class) return Integer.parseInt(value);
    if (type == long.class) return Long.parseLong(value);
    if (type == int[].class) {
      String[] f = value.split(",");
      int[] v = new int[f.length];
      for (int i = 0; i < f.length; i++) v[i] = Integer.parseInt(f[i]);
      return v;
    }
    if (type.isEnum()) return Enum.valueOf((Class<Enum>) type, value);
    throw new IllegalStateException("cannot convert to " + type);
  }

  // A typed spectrum, one line per cell; counts printed exactly.
  static void cells(StringBuilder out, PatternSpectrum s) {
    for (PatternSpectrum.Cell c : s)
      out.append("s ").append(c.size()).append(' ').append(c.support()).append(' ')
          .append(Double.toHexString(c.count())).append('\n');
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
