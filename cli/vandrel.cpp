// The vandrel command: reads a file of spike times, mines its frequent synchronous patterns and
// writes them as text lines, or writes a pattern spectrum as CSV. Options are read into the
// engine's parameter records; checks, defaults and messages come from the engine's front door.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <time.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "cli/input.h"
#include "engine/api.h"
#include "engine/significance.h"

#ifndef VANDREL_VERSION
// Used when the build defines no VANDREL_VERSION. A value given from outside must be a string
// literal as well, because run() joins it to "vandrel " by literal concatenation.
#define VANDREL_VERSION "0.1.0"
#endif

namespace {

using cli::EXIT_BAD;
using cli::Failure;
using vandrel::Door;
using vandrel::Param;
using vandrel::Status;

// Exit status of a mining run stopped by --max-patterns.
constexpr int EXIT_LIMIT = 3;

// Everything the options set. Defaults are the engine's, shown by --help.
struct Options {
  // CLI11 binds these fields by reference, so an Options object has to outlive the parse. Fields
  // that name an enum or hold a list stay as typed text until decode() turns them into the
  // engine's records.
  std::string input = "-";
  std::string output = "-";
  std::string layout = "auto";
  vandrel::SurrogateParams sur;  // sur.mine: the mining settings of every command
  vandrel::EstimateParams est;
  // A default-constructed record supplies the engine's own default and name_of() its command-line
  // spelling, so the default shown by --help follows the engine when that changes.
  std::string target = vandrel::name_of(vandrel::MineParams{}.target, Door::command);
  std::string kind = vandrel::name_of(vandrel::MineParams{}.kind, Door::command);
  std::string search = vandrel::name_of(vandrel::MineParams{}.search, Door::command);
  std::string method = vandrel::name_of(vandrel::default_method, Door::command);
  std::string density = vandrel::name_of(vandrel::SurrogateParams{}.density, Door::command);
  std::string border;
  // Owns the numbers that sur.mine.border points at once decode() has run, so it must be neither
  // resized nor destroyed while the engine may still read that pointer.
  std::vector<int> border_values;
  std::string window;
  std::string seed;
  std::string header;
  std::string separator = " ";
  std::string info = " (%a)";
  bool verbose = false;
  vandrel::SignificanceParams sig;  // sig.surrogates is taken from sur when the test runs
  std::string correction = vandrel::name_of(vandrel::SignificanceParams{}.correction);
  std::string format = "text";
  // Held apart from sig.reduce because the flag has the opposite sense: run_significance() clears
  // sig.reduce when this is set and otherwise leaves the engine's default alone.
  bool keep_all = false;  // --no-reduce
};

// The keys have to agree with the names admitted by the --layout check in add_common(). The
// commands look a name up with at(), which throws std::out_of_range for a key the map lacks.
const std::map<std::string, cli::Layout> LAYOUTS = {
    {"auto", cli::Layout::Auto}, {"trains", cli::Layout::Trains}, {"events", cli::Layout::Events}};

// "a, b or c" from a null-ended list of names.
std::string choices(const char *const *names) {
  // Looking one entry ahead picks the joiner. For a, b, c and the ending null, b is followed by
  // another name and gets ", ", while c is followed by the null and gets " or ", which gives "a, b
  // or c". A single name comes out bare.
  std::string s;
  for (int i = 0; names[i]; ++i) {
    if (i) s += names[i + 1] ? ", " : " or ";
    s += names[i];
  }
  return s;
}

// Fails with the table's message for parameter p.
[[noreturn]] void reject(Param p, double v = NAN) {
  // The check is called only for the message it leaves in e; its result is not looked at, and the
  // throw follows in every case. NAN is what goes in when the caller has no number to show, as
  // after a name that did not parse.
  vandrel::Error e;
  vandrel::check_value(p, v, Door::command, &e);
  throw Failure(EXIT_BAD, e.message);
}

// Ends the command after a failed engine call.
[[noreturn]] void engine_failed(Status s, const vandrel::Error &e) {
  // An abort and a lack of memory get messages and statuses of their own, so that scripts can tell
  // them from bad input. Any other status, ok included, ends as EXIT_BAD with the engine's text,
  // so call this only after a failure.
  switch (s) {
    case Status::aborted: throw Failure(cli::EXIT_INTERRUPTED, "interrupted");
    case Status::no_memory: throw cli::no_memory();
    default: throw Failure(EXIT_BAD, e.message);
  }
}

template <class E> E decode_name(const std::string &name, Param p) {
  // The type E selects the overload of vandrel::parse, so E and p must name the same parameter;
  // otherwise a bad name would be reported with another parameter's message.
  E v{};
  if (!vandrel::parse(name.c_str(), &v)) reject(p);
  return v;
}

// Integers separated by commas, in one argument.
std::vector<int> int_list(const std::string &s, Param p) {
  std::vector<int> out;
  size_t b = 0;
  for (;;) {
    // For "0,0,3" the commas lie at 1 and 3, so the fields start at b = 0, 2 and 4. The last
    // search finds no comma, the rest of the string becomes the field, and the loop returns {0, 0,
    // 3}.
    size_t e = s.find(',', b);
    std::string f = s.substr(b, e == std::string::npos ? std::string::npos : e - b);
    char *end = nullptr;
    // strtoll reports overflow through errno and does not reset it on success, so a value left by
    // an earlier call would be taken for an overflow here.
    errno = 0;
    long long v = std::strtoll(f.c_str(), &end, 10);
    if (f.empty() || *end || errno == ERANGE || v < INT_MIN || v > INT_MAX) {
      // A field that is a whole number but does not fit an int, such as 99999999999, is reported
      // with its value through the parameter's own message. An empty field, as in "1,,2", or one
      // with trailing text, as in "3x", has no usable number and gets the general message below.
      if (!f.empty() && !*end) reject(p, static_cast<double>(v));
      throw Failure(EXIT_BAD, std::string(vandrel::param_name(p, Door::command)) +
                                  " needs integers separated by commas in one argument, e.g. 0,0,3");
    }
    out.push_back(static_cast<int>(v));
    if (e == std::string::npos) return out;
    b = e + 1;
  }
}

// A seed: a whole number from 0 (drawn) up.
uint64_t parse_seed(const std::string &s) {
  if (s.empty()) return 0;
  char *end = nullptr;
  errno = 0;
  // The digits are checked first because strtoull accepts a minus sign and wraps the value: "-1"
  // would become 2^64 - 1 and pass as a seed. Signs, blanks and fractions are all turned away
  // here.
  bool digits = s.find_first_not_of("0123456789") == std::string::npos;
  unsigned long long v = digits ? std::strtoull(s.c_str(), &end, 10) : 0;
  if (!digits) reject(Param::seed, -1);
  // On overflow strtoull returns its largest value, which would look like a valid seed. The
  // message is asked for with 1e20 instead, a number above the 64-bit limit of about 1.8e19.
  if (errno == ERANGE) reject(Param::seed, 1e20);
  return v;
}

// Decodes the names and lists into the records and checks them through the front door.
void decode(Options &o, bool surrogates, bool estimating) {
  // Each run function calls this before it opens the input or the output, so a wrong option is
  // reported without reading a long file first.
  vandrel::MineParams &m = o.sur.mine;
  m.target = decode_name<vandrel::Target>(o.target, Param::target);
  m.kind = decode_name<vandrel::Kind>(o.kind, Param::kind);
  m.search = decode_name<vandrel::Search>(o.search, Param::search);
  if (!o.border.empty()) {
    o.border_values = int_list(o.border, Param::border);
    // The record gets a pointer into o.border_values, not a copy of the numbers. The vector is
    // filled beforehand because a later reallocation would leave the pointer dangling.
    m.border = o.border_values.data();
    m.nborder = static_cast<int>(o.border_values.size());
  }
  vandrel::Error e;
  Status s = vandrel::validate(m, Door::command, &e);
  // Each later stage runs only while s is still ok, so the first failing check keeps its message
  // in e until the throw at the end.
  if (s == Status::ok && surrogates) {
    o.sur.method = decode_name<vandrel::Method>(o.method, Param::method);
    o.sur.density = decode_name<vandrel::Density>(o.density, Param::density);
    if (!o.window.empty()) {
      char *end = nullptr;
      const char *w = o.window.c_str();
      // For "0,12.5" the first strtod stops at the comma with a = 0, and the second starts just
      // after it, gives b = 12.5 and stops at the end of the text. Text after the second number
      // leaves *end nonzero, and a missing comma leaves b unread; both are refused, as are
      // infinities and NaN.
      double a = std::strtod(w, &end);
      bool two = end != w && *end == ',';
      double b = two ? std::strtod(end + 1, &end) : NAN;
      if (!two || *end || !std::isfinite(a) || !std::isfinite(b))
        throw Failure(EXIT_BAD, "--window needs two finite times BEGIN,END in one argument");
      // This runs after the parse, so --window replaces whatever --t-start and --t-stop have set.
      o.sur.t_start = a;
      o.sur.t_stop = b;
    }
    o.sur.seed = parse_seed(o.seed);
    // The identity gives the data themselves, whatever the count.
    if (o.sur.method == vandrel::Method::identity) o.sur.count = 1;
    s = vandrel::validate(o.sur, Door::command, &e);
  }
  if (s == Status::ok && estimating) {
    // Taken over only after the names and the border are decoded and the mining record has passed
    // its check, since the options shared by all commands are written to o.sur.mine and not to
    // o.est.
    o.est.mine = m;
    o.est.seed = parse_seed(o.seed);
    s = vandrel::validate(o.est, Door::command, &e);
  }
  if (s != Status::ok) throw Failure(EXIT_BAD, e.message);
}

// ---------------------------------------------------------------- output

// The output: standard output, a device or pipe written directly, or a regular file written to a
// temporary name in its directory and renamed when complete, so that a finished name always
// holds a finished result. The temporary file is removed on every other way out.
class Output {
public:
  explicit Output(const std::string &name) : name_(name) {
    if (name == "-") {
      f_ = stdout;
      return;
    }
    // stat follows symbolic links, so a link to a device counts as the device and is opened
    // directly. A name that does not exist yet fails the stat and goes the way of a regular file,
    // through a temporary name.
    struct stat st;
    if (stat(name.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
      if (!(f_ = std::fopen(name.c_str(), "w")))
        throw Failure(EXIT_BAD, name + ": cannot open: " + std::strerror(errno));
      return;
    }
    size_t slash = name.rfind('/');
    std::string dir = slash == std::string::npos ? "" : name.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
    // For "out/res.csv" the template is "out/.res.csv.tmp.XXXXXX", and mkstemp fills in the X's in
    // place. Staying in the target's directory keeps both names on one file system, which rename()
    // needs to swap them in a single step.
    temp_ = dir + "." + base + ".tmp.XXXXXX";
    int fd = mkstemp(temp_.data());
    if (fd < 0) {
      // errno is saved at once, before the string operations that follow could change it.
      int err = errno;
      temp_.clear();
      throw Failure(EXIT_BAD, name + ": cannot open: " + std::strerror(err));
    }
    // mkstemp creates the file readable and writable by its owner alone, whereas an ordinary new
    // file gets 0666 less the umask. The umask can be read only by setting it, hence the two
    // calls. With a umask of 022 the mode becomes 0644.
    mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    // A constructor that throws never gets its destructor run, so the descriptor and the temporary
    // file have to be released by hand on this path.
    if (!(f_ = fdopen(fd, "w"))) {
      close(fd);
      unlink(temp_.c_str());
      temp_.clear();
      throw cli::no_memory();
    }
  }
  ~Output() {
    // After a successful commit() of a file both members are cleared and nothing is left to do.
    // Without a commit, as when an exception passes through, the stream is closed and the
    // unfinished temporary file removed, while an older file of the requested name stays as it
    // was.
    if (f_ && f_ != stdout) std::fclose(f_);
    if (!temp_.empty()) unlink(temp_.c_str());
  }
  Output(const Output &) = delete;
  Output &operator=(const Output &) = delete;

  FILE *file() const { return f_; }
  // Whether the result is written under a temporary name and renamed at the end.
  bool renamed() const { return !temp_.empty(); }
  // The name for messages.
  std::string shown() const { return name_ == "-" ? std::string("<stdout>") : name_; }
  // Flushes and closes, then gives the result its name (with suffix appended: a result that is
  // not the one asked for). Fails with "cannot write" on any write error.
  void commit(const std::string &suffix = "") {
    // Read before the stream is closed, because f_ may not be used afterwards. The error flag is
    // sticky, so a failed write from any earlier point is found here even if its caller did not
    // check.
    bool bad = std::ferror(f_) != 0;
    int err = errno;
    if (f_ == stdout) {
      bad |= std::fflush(f_) != 0;
    } else {
      // Buffered data may reach the disk only now, so a full disk can show up first in the result
      // of fclose.
      bad |= std::fclose(f_) != 0;
      // fclose ends the stream even when it fails, so the pointer is dropped in either case to
      // keep the destructor from closing it twice. It also means that commit() may be called only
      // once.
      f_ = nullptr;
    }
    if (bad) err = errno ? errno : err;
    if (!bad && !temp_.empty()) {
      // Reached only when all data were written and the file closed. If the rename fails, temp_
      // keeps its name and the destructor removes the file.
      if (std::rename(temp_.c_str(), (name_ + suffix).c_str()) != 0) {
        err = errno;
        bad = true;
      } else {
        // Marks the file as handed over, so the destructor leaves it alone. From here on renamed()
        // returns false, so callers have to ask it before the commit.
        temp_.clear();
      }
    }
    if (bad) throw Failure(EXIT_BAD, shown() + ": cannot write: " + std::strerror(err));
  }

private:
  std::string name_;
  std::string temp_;
  FILE *f_ = nullptr;
};

// Seconds from the monotonic clock, which has no fixed meaning as a date but does not jump when
// the system time is set. Only differences between two calls are useful.
double now() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + 1e-9 * static_cast<double>(ts.tv_nsec);
}

// A line on standard error, redrawn in place, when that is a terminal.
class StatusLine {
public:
  // The clock starts at construction, so where the object is declared decides what elapsed()
  // measures. The commands create theirs after reading the input, which keeps reading time out of
  // the rates.
  StatusLine() : on_(isatty(STDERR_FILENO) == 1), start_(now()) {}
  ~StatusLine() { clear(); }
  bool on() const { return on_; }
  double elapsed() const { return now() - start_; }
  // Draws text unless the last draw was less than 0.1 s ago (force: draw anyway).
  void draw(const char *text, bool force = false) {
    if (!on_) return;
    double t = now();
    if (!force && t - last_ < 0.1) return;
    last_ = t;
    char line[200];
    // The carriage return goes back to the first column and the escape sequence erases from the
    // end of the text to the end of the line, so a shorter text leaves no remains of a longer one.
    int n = std::snprintf(line, sizeof line, "\r%s\033[K", text);
    // snprintf returns the length the full text would have had, which can exceed the buffer. The
    // minimum holds the write to the 199 characters that line can contain besides its ending zero.
    ssize_t r = write(STDERR_FILENO, line, static_cast<size_t>(std::min<int>(n, sizeof line - 1)));
    (void)r;
    drawn_ = true;
  }
  void clear() {
    // Does nothing unless something is on screen, so it may be called early, before a message is
    // printed, and again by the destructor.
    if (on_ && drawn_) {
      const char clear[] = "\r\033[K";
      ssize_t r = write(STDERR_FILENO, clear, sizeof clear - 1);
      (void)r;
      drawn_ = false;
    }
  }

private:
  bool on_;
  double start_;
  double last_ = 0;
  bool drawn_ = false;
};

// ---------------------------------------------------------------- mine

// Writes every pattern as a line: header, names joined by the separator, the information part.
struct LineWriter {
  LineWriter(const Options *opts, const std::vector<std::string> *n, FILE *file)
      : o(opts), names(n), f(file) {}
  const Options *o;
  const std::vector<std::string> *names;
  FILE *f;
  // Lines gather here and reach the file through flush(). Whoever feeds line() has to call flush()
  // once more at the end, or the last lines are lost.
  std::string buf;
  int64_t count = 0;
  bool failed = false;  // a write failed
  StatusLine progress;

  void info(int size, int supp) {
    const std::string &fmt = o->info;
    char num[128];
    for (size_t i = 0; i < fmt.size();) {
      if (fmt[i] != '%') {
        buf += fmt[i++];
        continue;
      }
      // start remembers the percent sign, so that a directive that turns out to be unknown can be
      // copied back unchanged.
      size_t start = i++;
      int prec = 0, nd = 0;
      // At most two digits are taken, which bounds the precision at 99 and keeps the number within
      // num. In "%123a" the digits 12 are read, the 3 is then taken as the directive and matches
      // no case, so "%123" is copied as text and the a follows as an ordinary character.
      for (; nd < 2 && i < fmt.size() && fmt[i] >= '0' && fmt[i] <= '9'; ++nd)
        prec = prec * 10 + (fmt[i++] - '0');
      if (i >= fmt.size()) {  // a '%' (with digits) at the very end stays as it is
        buf.append(fmt, start, std::string::npos);
        break;
      }
      // Without digits the precision is 6, as in printf; an explicit 0 is raised to 1. With a
      // support of 12, "%3S" formats 1200 to three significant digits and gives "1.2e+03".
      if (nd == 0) prec = 6;
      if (prec < 1) prec = 1;
      switch (fmt[i++]) {
        case '%': buf += '%'; break;
        case 'i': buf += std::to_string(size); break;
        case 'a':
        case 'd': buf += std::to_string(supp); break;
        case 'q':
        case 'Q': buf += '1'; break;  // the support base: absolute supports
        case 's':
        case 'x':
          std::snprintf(num, sizeof num, "%.*g", prec, static_cast<double>(supp));
          buf += num;
          break;
        case 'S':
        case 'X':
          std::snprintf(num, sizeof num, "%.*g", prec, 100.0 * supp);
          buf += num;
          break;
        default: buf.append(fmt, start, i - start);
      }
    }
  }

  int line(const int *items, int size, int supp) {
    buf += o->header;
    for (int k = 0; k < size; ++k) {
      if (k) buf += o->separator;
      buf += (*names)[static_cast<size_t>(items[k])];
    }
    info(size, supp);
    buf += '\n';
    ++count;
    // Writing in pieces of at least 65536 bytes spares a library call per pattern and still bounds
    // the memory used, however many patterns there are.
    if (buf.size() >= (1u << 16)) flush();
    // The clock is consulted only at every 4096th pattern, because a call per pattern would cost
    // time in a run with millions of them. Runs shorter than a second show no line at all.
    if ((count & 4095) == 0 && progress.on() && progress.elapsed() > 1.0) {
      char text[96];
      std::snprintf(text, sizeof text, "%lld patterns  %.0f s", static_cast<long long>(count),
                    progress.elapsed());
      progress.draw(text);
    }
    // A nonzero result asks the miner to stop. failed is never reset, so a full disk ends the run
    // at the next pattern and does not let it go on for nothing.
    return failed ? 1 : 0;
  }

  void flush() {
    // The buffer is emptied even when the write fails; failed then tells the caller that the
    // output is incomplete.
    if (!buf.empty() && std::fwrite(buf.data(), 1, buf.size(), f) != buf.size()) failed = true;
    buf.clear();
  }

  static int take(const int *items, int size, int supp, void *data) {
    // data must be the LineWriter handed to the engine along with this function, as run_mine()
    // does.
    return static_cast<LineWriter *>(data)->line(items, size, supp);
  }
};

// Mines the patterns and writes them, one line each.
void run_mine(Options &o) {
  decode(o, false, false);
  vandrel::Interrupt interrupt;  // also while reading: a huge file may take a while
  cli::Input in = cli::read_input(o.input, LAYOUTS.at(o.layout));
  // Opened only after the input has been read, so an input error leaves neither a temporary file
  // nor an emptied pipe or device behind. The writer below points into o, in and out and is
  // declared after them, so it is destroyed first.
  Output out(o.output);
  LineWriter w{&o, &in.names, out.file()};
  vandrel::Error e;
  Status s = vandrel::mine(in.trains, o.sur.mine, Door::command, LineWriter::take, &w, &e);
  // Has to come before the test of w.failed: the last piece of output is written here and can fail
  // although the mining itself went well.
  w.flush();
  w.progress.clear();
  // Checked ahead of the other statuses, so that a result with missing lines is never committed,
  // not even one that stopped at the pattern limit.
  if (w.failed || s == Status::callback_failed) {
    errno = std::ferror(out.file()) ? errno : EIO;
    throw Failure(EXIT_BAD, out.shown() + ": cannot write: " + std::strerror(errno));
  }
  if (s == Status::limit_reached) {
    // The commit must precede the throw; the exception would otherwise destroy out and take the
    // temporary file with it. The command thus leaves a complete file and still ends with status
    // 3.
    out.commit();  // the bounded result is the one asked for
    throw Failure(EXIT_LIMIT, "stopped after " + std::to_string(o.sur.mine.max_patterns) +
                                  " patterns (--max-patterns); there are more");
  }
  if (s != Status::ok) engine_failed(s, e);
  out.commit();
}

// ---------------------------------------------------------------- spectra

// Writes CSV rows "size,support,value" of the cells a walker hands over: counts times scale.
struct CsvWriter {
  FILE *f;
  double scale;
  bool saturated = false;
  static void cell(int z, int s, uint64_t n, void *data) {
    auto *w = static_cast<CsvWriter *>(data);
    // The largest 64-bit value marks a count that may be higher in truth. It is only noted here
    // and reported once, after the whole table is written.
    if (n == UINT64_MAX) w->saturated = true;
    // Unscaled counts are printed as integers because a double holds whole numbers exactly only up
    // to 2^53. With a scale of 0.25, the mean over four surrogates, a count of 7 is written as
    // 1.75.
    if (w->scale == 1.0)
      std::fprintf(w->f, "%d,%d,%llu\n", z, s, static_cast<unsigned long long>(n));
    else
      std::fprintf(w->f, "%d,%d,%.10g\n", z, s, static_cast<double>(n) * w->scale);
  }
};

void note_saturated(const CsvWriter &w) {
  // The callers print this after the commit, so a failed write is reported by itself, without a
  // remark on a table that was not delivered.
  if (w.saturated)
    std::fprintf(stderr,
                 "vandrel: some counts reached 2^64 - 1 and are written as their saturated "
                 "value (at least that many)\n");
}

// Counts the data's own patterns by size and support.
void run_spectrum(Options &o) {
  decode(o, false, false);
  vandrel::Interrupt interrupt;
  cli::Input in = cli::read_input(o.input, LAYOUTS.at(o.layout));
  vandrel::Spectrum *psp = nullptr;
  vandrel::Error e;
  Status s = vandrel::spectrum(in.trains, o.sur.mine, Door::command, &psp, &e);
  if (s != Status::ok) engine_failed(s, e);
  // The output is opened once the spectrum exists, so a failed or interrupted count leaves an
  // earlier result file untouched.
  Output out(o.output);
  std::fputs("size,support,count\n", out.file());
  CsvWriter w{out.file(), 1.0};
  vandrel::spectrum_walk(psp, CsvWriter::cell, &w);
  // The walk reads the cells from psp, so the spectrum is deleted only after it. The rows have
  // gone to the stream by then, and the commit no longer needs it.
  vandrel::spectrum_delete(psp);
  out.commit();
  note_saturated(w);
}

// Estimates the spectrum of chance patterns from the trains' event counts, without mining.
void run_estimate(Options &o) {
  decode(o, false, true);
  vandrel::Interrupt interrupt;
  cli::Input in = cli::read_input(o.input, LAYOUTS.at(o.layout));
  vandrel::Spectrum *psp = nullptr;
  vandrel::Error e;
  Status s = vandrel::estimate(in.trains, o.est, Door::command, &psp, &e);
  if (s != Status::ok) engine_failed(s, e);
  // The seed is shown for alpha above 0 only, the complex estimate, which is the one that draws
  // random samples. It is read from the result, so that a seed drawn by the engine is shown as
  // well.
  if (o.verbose && o.est.alpha > 0)
    std::fprintf(stderr, "vandrel: seed %llu\n",
                 static_cast<unsigned long long>(vandrel::spectrum_seed(psp)));
  Output out(o.output);
  std::fputs("size,support,count\n", out.file());
  // The spectrum stores whole counts, and spectrum_scale() gives the factor that turns them into
  // expected numbers. It has to be read while psp still exists.
  CsvWriter w{out.file(), vandrel::spectrum_scale(psp)};
  vandrel::spectrum_walk(psp, CsvWriter::cell, &w);
  vandrel::spectrum_delete(psp);
  out.commit();
  note_saturated(w);
}

// Progress of a surrogate run on standard error when that is a terminal: a bar, surrogates done
// of the total, their rate and the time left.
struct SurrogateBar {
  StatusLine line;
  static void update(int64_t done, int64_t total, void *data) {
    auto *b = static_cast<SurrogateBar *>(data);
    constexpr int W = 30;
    // With 25 of 100 done after 5 s, frac is 0.25 and 30 * 0.25 = 7.5 is cut to 7 '#' characters.
    // The rate is 5 per second, and the 75 left take 15 s, shown as 0:15. A total of 0 counts as
    // complete, which avoids a division by zero.
    double frac = total > 0 ? static_cast<double>(done) / static_cast<double>(total) : 1;
    char bar[W + 1];
    for (int i = 0; i < W; ++i) bar[i] = i < static_cast<int>(frac * W) ? '#' : '-';
    bar[W] = '\0';
    // The lower bound on the elapsed time avoids dividing by zero when the first report comes at
    // once. With nothing done the rate is 0, and the time left is then shown as 0:00.
    double rate = static_cast<double>(done) / std::max(b->line.elapsed(), 1e-9);
    long left = rate > 0 ? static_cast<long>(static_cast<double>(total - done) / rate + 0.5) : 0;
    char text[160];
    std::snprintf(text, sizeof text, "[%s] %lld/%lld surrogates  %.1f/s  %ld:%02ld left", bar,
                  static_cast<long long>(done), static_cast<long long>(total), rate, left / 60,
                  left % 60);
    // The last report is forced past the 0.1 s limit, as the bar could otherwise stop short of its
    // full length.
    b->line.draw(text, done == total);
  }
};

// Mines surrogates of the data (randomised copies that keep some of its statistics) and writes
// their mean spectrum. Interrupted, it writes the mean over the surrogates completed, marked.
void run_surrogates(Options &o) {
  decode(o, true, false);
  vandrel::Interrupt interrupt;
  cli::Input in = cli::read_input(o.input, LAYOUTS.at(o.layout));
  SurrogateBar bar;
  // The engine passes progress_data back as the callback's last argument, and update() casts it to
  // SurrogateBar. bar therefore has to live until the engine call returns.
  o.sur.progress = SurrogateBar::update;
  o.sur.progress_data = &bar;
  vandrel::Chance *chance = nullptr;
  vandrel::Error e;
  Status s = vandrel::surrogates(in.trains, o.sur, Door::command, &chance, &e);
  bar.line.clear();
  // The test is on the result and not on s, because an interrupted run can still hand back the
  // surrogates it completed.
  if (!chance) engine_failed(s, e);
  // Frees the result on every way out, including the exceptions thrown by Output and the one that
  // ends an interrupted run.
  struct Release {
    vandrel::Chance *c;
    ~Release() { vandrel::chance_delete(c); }
  } release{chance};
  int64_t done = vandrel::chance_count(chance);
  if (o.verbose)
    std::fprintf(stderr, "vandrel: seed %llu\n",
                 static_cast<unsigned long long>(vandrel::chance_seed(chance)));
  // Stopped before the first surrogate was finished, there is no mean to write, and the division
  // by done further down would have a zero divisor.
  if (s == Status::aborted && done == 0) engine_failed(s, e);
  Output out(o.output);
  std::string count = std::to_string(done) + " of " + std::to_string(o.sur.count);
  if (s == Status::aborted)
    std::fprintf(out.file(), "# interrupted: the mean over %s surrogates\n", count.c_str());
  std::fputs("size,support,count\n", out.file());
  // The cells hold sums over the surrogates, so they are divided by the number completed and not
  // by the number asked for. After 250 of 1000, a cell that sums to 500 is written as 2.
  CsvWriter w{out.file(), 1.0 / static_cast<double>(done)};
  vandrel::chance_walk(chance, CsvWriter::cell, &w);
  if (s != Status::aborted) {
    out.commit();
    note_saturated(w);
    return;
  }
  // A file that is renamed keeps a name that says it is not the result asked for.
  std::string where = out.renamed() ? o.output + ".partial" : out.shown();
  out.commit(out.renamed() ? ".partial" : "");
  throw Failure(cli::EXIT_INTERRUPTED, "interrupted after " + count +
                                           " surrogates; their mean spectrum was written to " +
                                           where + ", marked as interrupted");
}

// ---------------------------------------------------------------- significance

// A JSON string of text.
std::string json_string(const std::string &text) {
  std::string out = "\"";
  // The bytes are taken as unsigned because, where char is signed, those of a UTF-8 sequence would
  // be negative, fall below 0x20 and be escaped as control characters. As it is, they are copied
  // unchanged.
  for (unsigned char ch : text) {
    if (ch == '"' || ch == '\\') out += '\\', out += static_cast<char>(ch);
    else if (ch < 0x20) {
      // Room for the backslash, the letter u, four hex digits and the ending zero. A tab, byte 9,
      // gets the digits 0009.
      char u[8];
      std::snprintf(u, sizeof u, "\\u%04x", ch);
      out += u;
    } else out += static_cast<char>(ch);
  }
  return out + "\"";
}

// Writes the result: text lines or CSV rows of the kept patterns, or all of it as JSON.
void write_significance(const Options &o, const vandrel::Significance &r,
                        const std::vector<std::string> &names, FILE *f) {
  auto items = [&](const vandrel::SigPattern &p, const std::string &sep) {
    std::string s;
    for (int k = 0; k < p.size; ++k) s += (k ? sep : "") + names[static_cast<size_t>(p.items[k])];
    return s;
  };
  auto occurrence = [&](const vandrel::SigPattern &p, int k, const char *sep) {
    std::string s;
    char num[32];
    // Occurrences lie one after another in a flat array, each with p.size times. For size 3,
    // occurrence 2 takes the entries 6, 7 and 8. The index is computed as size_t, since the
    // product could exceed an int. Fifteen digits print a time such as 0.1 as it was written,
    // where 17 would show its binary rounding.
    for (int j = 0; j < p.size; ++j) {
      std::snprintf(num, sizeof num, "%s%.15g", j ? sep : "", p.occurrences[static_cast<size_t>(k) * p.size + j]);
      s += num;
    }
    return s;
  };
  bool occ = o.sig.occurrences;
  if (o.format == "json") {
    const vandrel::SignificanceParams &q = r.params;
    // Seventeen significant digits let a reader recover the exact double, unlike the shorter
    // p-values of the text and CSV forms.
    std::fprintf(f, "{\"seed\": %llu, \"surrogates\": %lld, \"needed\": %lld, \"alpha\": %.17g, "
                 "\"correction\": \"%s\", \"method\": \"%s\", \"jitter\": %.17g, \"overlap\": %d,\n",
                 static_cast<unsigned long long>(r.seed), static_cast<long long>(r.surrogates),
                 static_cast<long long>(r.needed), q.alpha, vandrel::name_of(q.correction),
                 vandrel::name_of(q.surrogates.method, Door::command), q.surrogates.jitter, q.overlap);
    std::fputs(" \"sizes\": [", f);
    for (int i = 0; i < r.nsizes; ++i) {
      const vandrel::SigSize &z = r.sizes[i];
      std::fprintf(f, "%s\n  {\"size\": %d, \"max_support\": %d, \"exceed\": %lld, \"p_value\": "
                   "%.17g, \"level\": %.17g, \"rejected\": %s}", i ? "," : "", z.size,
                   z.max_support, static_cast<long long>(z.exceed), z.pvalue, z.level,
                   z.rejected ? "true" : "false");
    }
    std::fputs("],\n \"patterns\": [", f);
    // JSON gets every pattern along with its verdict, whereas the loop for text and CSV skips
    // those not kept. The comma is written before each entry but the first, so an empty list stays
    // valid JSON.
    for (int i = 0; i < r.npatterns; ++i) {
      const vandrel::SigPattern &p = r.patterns[i];
      std::fprintf(f, "%s\n  {\"items\": [", i ? "," : "");
      for (int k = 0; k < p.size; ++k)
        std::fprintf(f, "%s%s", k ? ", " : "", json_string(names[static_cast<size_t>(p.items[k])]).c_str());
      std::fprintf(f, "], \"size\": %d, \"support\": %d, \"p_value\": %.17g, \"level\": %.17g, "
                   "\"verdict\": \"%s\", \"by\": %d", p.size, p.support, p.pvalue, p.level,
                   vandrel::name_of(p.verdict), p.by);
      if (occ) {
        std::fputs(", \"occurrences\": [", f);
        for (int k = 0; k < p.support; ++k)
          std::fprintf(f, "%s[%s]", k ? ", " : "", occurrence(p, k, ", ").c_str());
        std::fputs("]", f);
      }
      std::fputs("}", f);
    }
    std::fputs("],\n \"warnings\": [", f);
    for (int i = 0; i < r.nwarnings; ++i)
      std::fprintf(f, "%s%s", i ? ", " : "", json_string(r.warnings[i].text).c_str());
    std::fputs("]}\n", f);
    return;
  }
  bool csv = o.format == "csv";
  if (csv) std::fputs(occ ? "size,support,p_value,items,occurrences\n" : "size,support,p_value,items\n", f);
  for (int i = 0; i < r.npatterns; ++i) {
    const vandrel::SigPattern &p = r.patterns[i];
    if (p.verdict != vandrel::Verdict::kept) continue;
    if (csv) {
      // Blanks join the names inside the field whatever --separator says; --header and --info do
      // not apply to CSV either. Occurrences are parted by ";" and their times by blanks, so two
      // occurrences of a pair could read "1.5 1.502;3 3.001".
      std::fprintf(f, "%d,%d,%.6g,%s", p.size, p.support, p.pvalue, items(p, " ").c_str());
      if (occ) {
        std::fputc(',', f);
        for (int k = 0; k < p.support; ++k) std::fprintf(f, "%s%s", k ? ";" : "", occurrence(p, k, " ").c_str());
      }
      std::fputc('\n', f);
      continue;
    }
    // Borrowed only for info(), so that --info means the same here as for mine. The text is taken
    // from buf and printed directly, so neither line() nor flush() is needed, and a new writer per
    // pattern starts with an empty buffer.
    LineWriter w{&o, &names, f};
    w.buf = o.header + items(p, o.separator);
    w.info(p.size, p.support);
    std::fprintf(f, "%s p=%.6g\n", w.buf.c_str(), p.pvalue);
    if (occ)
      for (int k = 0; k < p.support; ++k) std::fprintf(f, "  at %s\n", occurrence(p, k, " ").c_str());
  }
}

// Tests the data's patterns against surrogates and writes the significant ones that no other
// significant pattern explains; warnings about the settings go to standard error.
void run_significance(Options &o) {
  decode(o, true, false);
  // decode() does not cover the correction, so it is parsed here, still before any input is read.
  if (!vandrel::parse_correction(o.correction.c_str(), &o.sig.correction))
    throw Failure(EXIT_BAD, "--correction must be one of holm, bonferroni, benjamini-hochberg");
  if (o.keep_all) o.sig.reduce = false;
  vandrel::Interrupt interrupt;
  cli::Input in = cli::read_input(o.input, LAYOUTS.at(o.layout));
  SurrogateBar bar;
  o.sur.progress = SurrogateBar::update;
  o.sur.progress_data = &bar;
  // Taken over last, since it has to carry the decoded settings and the progress callback;
  // anything set in o.sur after this line would not reach the test.
  o.sig.surrogates = o.sur;
  vandrel::Significance *r = nullptr;
  vandrel::Error e;
  Status s = vandrel::significance(in.trains, o.sig, nullptr, Door::command, &r, &e);
  // The bar is erased before the error, warnings or seed are printed, which would otherwise land
  // on the same terminal line.
  bar.line.clear();
  // Unlike run_surrogates(), an interrupted test writes nothing: every status but ok ends the
  // command here.
  if (s != Status::ok) engine_failed(s, e);
  struct Release {
    vandrel::Significance *r;
    ~Release() { vandrel::significance_delete(r); }
  } release{r};
  for (int i = 0; i < r->nwarnings; ++i) std::fprintf(stderr, "vandrel: warning: %s\n", r->warnings[i].text);
  if (o.verbose)
    std::fprintf(stderr, "vandrel: seed %llu, %lld surrogates, %d sizes tested\n",
                 static_cast<unsigned long long>(r->seed), static_cast<long long>(r->surrogates),
                 r->nsizes);
  Output out(o.output);
  write_significance(o, *r, in.names, out.file());
  out.commit();
}

// The significance command and its options.
CLI::App *add_significance(CLI::App &app, Options &o);

// ---------------------------------------------------------------- options

// Options shared by every command: the input, the output and the pattern parameters; with
// mining also the target, the border and the search variant.
void add_common(CLI::App *c, Options &o, bool mining, bool border = true) {
  // The pattern options of every command are stored in this one record, and decode() passes it on
  // to the estimate. capture_default_str() takes the variable's value at the time of the call, so
  // the defaults must be in place before the options are added.
  vandrel::MineParams &m = o.sur.mine;
  c->add_option("file", o.input, "spike-time file; - or nothing reads standard input")
      ->capture_default_str();
  c->add_option("-o,--output", o.output,
                "output file (written under a temporary name, renamed when complete); - is "
                "standard output")
      ->capture_default_str();
  c->add_option("--layout", o.layout,
                "trains: one train per line, times separated by blanks, tabs or commas, an "
                "optional label before a colon; events: one event per line, label and time; "
                "auto: detected from the first lines. Trains are numbered in label order")
      ->check(CLI::IsMember({"auto", "trains", "events"}))
      ->capture_default_str();
  c->add_option("-w,--width", m.width,
                "window width: the largest distance between the first and the last event of "
                "one occurrence, in the unit of the times")
      ->required();
  c->add_option("-s,--min-support,--support", m.min_support,
                "minimum support (number of occurrences)")
      ->capture_default_str();
  c->add_option("--min-size,--zmin", m.min_size, "minimum pattern size")->capture_default_str();
  c->add_option("--max-size,--zmax", m.max_size, "maximum pattern size; 0 is no limit")
      ->capture_default_str();
  c->add_option("-k,--kind", o.kind,
                "pattern kind: " + choices(vandrel::names(vandrel::Kind{}, Door::command)) +
                    " (permutation: ordered, each train once; sequence: ordered, trains may "
                    "repeat)")
      ->capture_default_str();
  // The estimate stops here: it does not mine, so it has no target, border or search variant to
  // choose.
  if (!mining) return;
  c->add_option("-t,--target", o.target,
                "which patterns: " + choices(vandrel::names(vandrel::Target{}, Door::command)))
      ->capture_default_str();
  if (border)
    c->add_option("--border", o.border,
                  "minimum support by pattern size, from size 0, in one argument: 0,0,12,8 asks "
                  "12 occurrences of pairs and 8 of triples (larger sizes: --min-support)");
  c->add_option("--search,--algo", o.search,
                "search variant: " + choices(vandrel::names(vandrel::Search{}, Door::command)) +
                    "; auto takes repository for sets and for closed or maximal ordered patterns, "
                    "filter for all frequent ordered patterns")
      ->capture_default_str();
}

// Options of a surrogate run: count, method and jitter, time range, seed, threads.
void add_surrogate_options(CLI::App *c, Options &o) {
  // Numbers go straight into the engine's record, while the method, density, window and seed are
  // kept as text in o for decode(), which can then fail with the engine's own messages.
  vandrel::SurrogateParams &sp = o.sur;
  c->add_option("--count", sp.count, "number of surrogates")->capture_default_str();
  c->add_option("--method", o.method,
                  "identity: the data; uniform: every time uniform in the window; dither: "
                  "every time jittered; shift: every train jittered as a whole; kernel: pooled "
                  "times drawn with jitter; permute: pooled times dealt out anew, jittered; "
                  "block-permute: the same within blocks of --block-length; dead-time-dither: every "
                  "time moved within its gaps, keeping each train's shortest interval")
      ->capture_default_str();
  c->add_option("--density", o.density,
                  "jitter density: " + choices(vandrel::names(vandrel::Density{}, Door::command)))
      ->capture_default_str();
  c->add_option("--jitter,--sigma", sp.jitter,
                  "jitter width, in the unit of the times; default: " +
                      CLI::detail::to_string(vandrel::default_jitter_factor) + " x --width");
  c->add_option("--block-length,--delta", sp.block,
                  "block length of block-permute, in the unit of the times");
  c->add_option("--t-start", sp.t_start, "start of the surrogates' time range; default: the "
                                            "data's first time, rounded down");
  c->add_option("--t-stop", sp.t_stop, "end of the surrogates' time range; default: the "
                                          "data's last time, rounded up");
  c->add_option("--window", o.window, "BEGIN,END in one argument: --t-start and --t-stop");
  c->add_option("--seed", o.seed, "random seed; 0 or none: drawn (shown by --verbose)");
  c->add_option("--threads", sp.threads, "worker threads; 0: one per processor")
      ->capture_default_str();
  c->add_flag("-v,--verbose", o.verbose, "print the seed used on standard error");
}

// Serves as the footer of the main help and of each command's help. The exit statuses in the text
// repeat the constants and have to be changed along with them.
const char *EXAMPLE = R"(
Times are read as they stand: the width (and every other duration) is in the unit of the
times. Item names in the output are the labels, or the train numbers from 0; the items of a set
pattern are listed in train order, those of an ordered pattern in time order.

Examples:
  vandrel mine examples/assemblies.txt --width 0.003 --min-support 10 --min-size 4
  vandrel spectrum spikes.csv --layout events --width 0.002 --min-support 3
  vandrel surrogates spikes.csv --width 0.002 --min-support 3 --method dither --jitter 0.005
  vandrel significance examples/assemblies.txt --width 0.003 --min-support 3 --seed 1
Run "vandrel COMMAND --help" for the options of a command.
Exit status: 0 success, 1 bad input or usage, 2 not enough memory, 3 stopped at --max-patterns,
130 interrupted.)";

// Commands taking an option, by every spelling of its name ("--target", "-t"); the first entry
// is the long name, for messages.
std::map<std::string, std::vector<std::string>> option_owners(CLI::App &app) {
  std::map<std::string, std::vector<std::string>> own;
  // With a filter argument, here an empty one, CLI11 returns all commands in the order they were
  // added. Without an argument it returns just those found on the command line, which is what
  // misplaced() uses.
  for (CLI::App *c : app.get_subcommands({})) {
    for (const CLI::Option *opt : c->get_options()) {
      // Skips the positional file argument, which has no long name and could not be misplaced as
      // an option.
      if (opt->get_lnames().empty()) continue;
      std::string lname = "--" + opt->get_lnames().front();
      std::vector<std::string> names;
      for (const std::string &n : opt->get_lnames()) names.push_back("--" + n);
      for (const std::string &n : opt->get_snames()) names.push_back("-" + n);
      for (const std::string &n : names) {
        // Both "-t" and "--target" get the entry {"--target", "mine", "spectrum", "surrogates",
        // "significance"}: the long name once, when the entry is created, then one command per
        // visit.
        auto &v = own[n];
        if (v.empty()) v.push_back(lname);
        v.push_back(c->get_name());
      }
    }
  }
  return own;
}

// A clearer message for an option given to a command that does not take it.
std::string misplaced(CLI::App &app, int argc, char **argv) {
  auto own = option_owners(app);
  std::string cmd;
  // run() demands exactly one command, so the loop leaves its name in cmd.
  for (CLI::App *c : app.get_subcommands()) cmd = c->get_name();
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a.size() < 2 || a[0] != '-') continue;
    // Cuts off an attached value: "--count=5" becomes "--count" and "-t5" becomes "-t". Arguments
    // that match no known option, such as a negative number, are passed over by the lookup below.
    a = (a[1] == '-') ? a.substr(0, a.find('=')) : a.substr(0, 2);
    auto it = own.find(a);
    if (it == own.end()) continue;
    bool here = false;
    // The search starts at 1 because entry 0 is the option's long name. For "vandrel mine x
    // --count 5" the command mine is not found, and the message names surrogates, the first
    // command that takes --count. An empty result tells run() to keep CLI11's own message.
    for (size_t k = 1; k < it->second.size(); ++k) here |= it->second[k] == cmd;
    if (!here)
      return it->second[0] + " is an option of the " + it->second[1] + " command, not of " + cmd;
  }
  return "";
}


CLI::App *add_significance(CLI::App &app, Options &o) {
  CLI::App *c = app.add_subcommand(
      "significance",
      "write the patterns that chance does not explain, one line each: the item names, the "
      "support and the p-value from surrogates (one test per pattern size, corrected over the "
      "sizes, patterns that another significant one explains removed); warnings about the "
      "settings on standard error");
  // Several commands bind their options to the same fields of o. That works because one run
  // accepts a single command, so no two of them write to a field.
  add_common(c, o, true);
  add_surrogate_options(c, o);
  c->add_option("--alpha", o.sig.alpha, "level of the whole test")->capture_default_str();
  c->add_option("--correction", o.correction,
                "over the sizes tested: holm, bonferroni or benjamini-hochberg")
      ->capture_default_str();
  c->add_option("--overlap", o.sig.overlap,
                "the reduction's allowance for occurrences two patterns pair up differently")
      ->capture_default_str();
  c->add_flag("--no-reduce", o.keep_all, "keep patterns that another significant one explains");
  c->add_flag("--occurrences", o.sig.occurrences,
              "after every pattern, its occurrences: the event time of every item");
  c->add_option("--format", o.format,
                "text: lines as mine writes them plus p=P; csv: size,support,p_value,items; "
                "json: everything, removed patterns and the size tests included")
      ->check(CLI::IsMember({"text", "csv", "json"}))
      ->capture_default_str();
  c->add_option("--header", o.header, "text written at the start of every line");
  c->add_option("--separator", o.separator, "text between two item names")->capture_default_str();
  c->add_option("--info", o.info, "information after the names, as for mine")->capture_default_str();
  c->footer(EXAMPLE);
  return c;
}

int run(int argc, char **argv) {
  // Declared before app, whose options hold references into it, so it is destroyed after app.
  Options o;
  CLI::App app{"vandrel: frequent synchronous patterns in parallel spike trains", "vandrel"};
  app.set_version_flag("--version", "vandrel " VANDREL_VERSION);
  app.require_subcommand(1);
  app.footer(EXAMPLE);
  CLI::App *mine = app.add_subcommand(
      "mine", "write the patterns, one line each: the item names and the support");
  add_common(mine, o, true);
  mine->add_option("--header", o.header, "text written at the start of every line");
  mine->add_option("--separator", o.separator, "text between two item names")
      ->capture_default_str();
  mine->add_option("--info", o.info,
                   "information after the names: %a support, %s relative support, %i size, "
                   "%% a percent sign; a digit after % sets the precision of %s")
      ->capture_default_str();
  mine->add_option("--max-patterns", o.sur.mine.max_patterns,
                   "stop after this many patterns with exit status 3; 0 is no bound")
      ->capture_default_str();
  mine->footer(EXAMPLE);
  CLI::App *spec = app.add_subcommand(
      "spectrum", "write the data's pattern spectrum as CSV: size,support,count");
  add_common(spec, o, true);
  spec->footer(EXAMPLE);
  CLI::App *sur = app.add_subcommand(
      "surrogates",
      "write the mean spectrum of surrogate data (randomised copies of the trains) as CSV: "
      "size,support,count; a progress bar on standard error when it is a terminal. A seed "
      "gives the same result with any thread count or search");
  // No --border here: the last argument leaves the option out, while target and search remain.
  add_common(sur, o, true, false);
  add_surrogate_options(sur, o);
  sur->footer(EXAMPLE);
  CLI::App *est = app.add_subcommand(
      "estimate",
      "write the spectrum of chance patterns estimated from the event counts, as CSV: "
      "size,support,count (expected number of patterns)");
  add_common(est, o, false);
  est->add_option("--equiv", o.est.equiv, "resolution: counts are multiples of 1/equiv")
      ->capture_default_str();
  est->add_option("--samples", o.est.samples, "samples per size of the complex estimate")
      ->capture_default_str();
  est->add_option("--alpha", o.est.alpha,
                  "0: simple estimate; above 0: complex estimate with this rate weight")
      ->capture_default_str();
  est->add_option("--seed", o.seed,
                  "random seed of the complex estimate; 0 or none: drawn (shown by --verbose)");
  est->add_flag("-v,--verbose", o.verbose, "print the seed used on standard error");
  est->footer(EXAMPLE);
  CLI::App *sig = add_significance(app, o);

  // The help, version and extra-argument exceptions all derive from ParseError, so their handlers
  // have to stand before the general one. For help and version app.exit() prints the text and
  // gives the status. Real errors become a Failure, so bad usage ends with status 1 and not with
  // one of CLI11's own codes.
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp &e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp &e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion &e) {
    return app.exit(e);
  } catch (const CLI::ExtrasError &e) {
    // CLI11 reports an option that the chosen command does not know as an extra argument. If
    // another command takes it, that is the more useful thing to say.
    std::string m = misplaced(app, argc, argv);
    throw Failure(EXIT_BAD, (m.empty() ? std::string(e.what()) : m) + " (see vandrel --help)");
  } catch (const CLI::ParseError &e) {
    throw Failure(EXIT_BAD, std::string(e.what()) + " (see vandrel --help)");
  }
  // The run functions return normally only on success; every other outcome arrives in main() as an
  // exception that carries its status or as bad_alloc.
  if (mine->parsed()) run_mine(o);
  else if (spec->parsed()) run_spectrum(o);
  else if (sur->parsed()) run_surrogates(o);
  else if (est->parsed()) run_estimate(o);
  else if (sig->parsed()) run_significance(o);
  return cli::EXIT_OK;
}

}  // namespace

int main(int argc, char **argv) {
  try {
    return run(argc, argv);
  } catch (const Failure &f) {
    // Pushes out results still in the buffer first, so that the message follows them when both
    // streams go to the same place.
    std::fflush(stdout);
    std::fprintf(stderr, "vandrel: %s\n", f.what());
    return f.status;
  } catch (const std::bad_alloc &) {
    // The text is fixed and needs no string to be built, which could fail again when memory has
    // run out.
    std::fprintf(stderr, "vandrel: not enough memory\n");
    return cli::EXIT_NOMEM;
  }
}
