// Runs jobs through the typed Java API for the cross-door tests and prints the results in a
// plain line format: "case k", then "p support item..." per pattern, "s size support count"
// per spectrum cell (count as a hex double), "n surrogates seed" for a surrogate run, or
// "e message" when the options or the call were rejected.
//
//   java -cp vandrel.jar DoorResults.java DATA JOB...
//
// JOB is "mine", "spectrum" or "surrogates" followed by settings name=value, blank-separated:
// the names of Options.Builder's methods, enum values by constant name, a border as a
// comma-separated list. DATA holds one train per line (times separated by blanks, lines
// starting with '#' skipped).
import java.lang.reflect.InvocationTargetException;
import java.lang.reflect.Method;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import vandrel.Options;
import vandrel.Pattern;
import vandrel.PatternSpectrum;
import vandrel.Vandrel;

public class DoorResults {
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
    System.out.print(out);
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

  // A spectrum, one line per cell; counts printed exactly.
  static void cells(StringBuilder out, PatternSpectrum s) {
    for (PatternSpectrum.Cell c : s)
      out.append("s ").append(c.size()).append(' ').append(c.support()).append(' ')
          .append(Double.toHexString(c.count())).append('\n');
  }
}
