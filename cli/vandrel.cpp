// The vandrel command: reads a file of spike times, mines its frequent synchronous patterns and
// writes them as text lines, or writes a pattern spectrum as CSV. Options are decoded here into
// the engine's codes once; mining runs through the engine's one job interface.
#include <unistd.h>

#include <time.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "cli/input.h"
#include "data/train.h"
#include "engine/vandrel.h"
#include "engine/vdlpsp.h"
#include "report/report.h"
#include "spectrum/patspec.h"
#include "util/sigint.h"

#ifndef VANDREL_VERSION
#define VANDREL_VERSION "0.1.0"
#endif

namespace {

using cli::Failure;
using cli::EXIT_BAD;

// Everything the options set, with the defaults shown by --help.
struct Options {
  std::string input = "-";
  std::string output = "-";
  std::string layout = "auto";
  double width = NAN;
  int supp = 2;
  int zmin = 2;
  int zmax = 0;
  std::string target = "closed";
  std::string kind = "set";
  std::string algo = "auto";
  std::vector<int> border;
  std::string header;
  std::string separator = " ";
  std::string info = " (%a)";
  uint64_t equiv = 1000;
  uint64_t samples = 1000;
  double alpha = 0;
  int64_t seed = 0;
  int64_t count = 1000;
  std::string method = "uniform";
  std::string density = "uniform";
  double sigma = 0;
  double delta = NAN;
  std::vector<double> window;
  int threads = 0;
};

// Surrogate methods and jitter densities by name (their numbers are the engine's).
const std::map<std::string, int> METHODS = {
    {"identity", 0}, {"uniform", 1}, {"dither", 2},      {"shift", 3},
    {"kernel", 4},   {"permute", 5}, {"block-permute", 6}};
const std::map<std::string, int> DENSITIES = {{"uniform", 0}, {"triangular", 1}, {"normal", 2}};

const std::map<std::string, int> TARGETS = {
    {"all", VDL_ALL}, {"closed", VDL_CLOSED}, {"maximal", VDL_MAXIMAL}};
const std::map<std::string, int> KINDS = {
    {"set", 0}, {"permutation", VDL_PERMUT}, {"sequence", VDL_SEQUENCE}};
const std::map<std::string, int> ALGOS = {
    {"auto", -1}, {"basic", VDL_BASIC}, {"filter", VDL_FILTER}, {"repository", VDL_REPO}};
const std::map<std::string, cli::Layout> LAYOUTS = {
    {"auto", cli::Layout::Auto}, {"trains", cli::Layout::Trains}, {"events", cli::Layout::Events}};

template <class M> std::vector<std::string> keys(const M &m) {
  std::vector<std::string> k;
  for (auto &e : m) k.push_back(e.first);
  return k;
}

// Options shared by every command: the input, the output and the pattern parameters; with
// mining also the target, the border and the search variant.
void add_common(CLI::App *c, Options &o, bool mining, bool border = true) {
  c->add_option("file", o.input, "spike-time file; - or nothing reads standard input")
      ->capture_default_str();
  c->add_option("-o,--output", o.output, "output file; - is standard output")
      ->capture_default_str();
  c->add_option("--layout", o.layout,
                "trains: one train per line, times separated by blanks, tabs or commas, an "
                "optional label before a colon; events: one event per line, label and time; "
                "auto: detected from the first lines")
      ->check(CLI::IsMember(keys(LAYOUTS)))
      ->capture_default_str();
  c->add_option("-w,--width", o.width,
                "window width: the largest distance between the first and the last event of "
                "one occurrence, in the unit of the times")
      ->required();
  c->add_option("-s,--support", o.supp, "minimum support (number of occurrences)")
      ->check(CLI::Range(1, INT_MAX))
      ->capture_default_str();
  c->add_option("--zmin", o.zmin, "minimum pattern size")
      ->check(CLI::Range(1, INT_MAX))
      ->capture_default_str();
  c->add_option("--zmax", o.zmax, "maximum pattern size; 0 is no limit")
      ->check(CLI::Range(0, INT_MAX))
      ->capture_default_str();
  c->add_option("-k,--kind", o.kind,
                "pattern kind: set, permutation (ordered, each item once) or sequence "
                "(ordered, items may repeat)")
      ->check(CLI::IsMember(keys(KINDS)))
      ->capture_default_str();
  if (!mining) return;
  c->add_option("-t,--target", o.target, "which patterns: all frequent, closed or maximal")
      ->check(CLI::IsMember(keys(TARGETS)))
      ->capture_default_str();
  if (border)
    c->add_option("--border", o.border,
                "minimum support by pattern size, from size 0: e.g. 0,0,12,8 asks 12 "
                "occurrences of pairs and 8 of triples (larger sizes: --support)")
      ->delimiter(',')
      ->check(CLI::Range(0, INT_MAX));
  c->add_option("--algo", o.algo,
                "search variant: basic, filter or repository; auto takes repository for sets "
                "and filter for ordered patterns")
      ->check(CLI::IsMember(keys(ALGOS)))
      ->capture_default_str();
}

// The job the options ask for, in engine codes.
VdlJob decode(const Options &o) {
  if (!(std::isfinite(o.width) && o.width >= 0))
    throw Failure(EXIT_BAD, "--width must be a finite number >= 0");
  if (o.zmax != 0 && o.zmax < o.zmin)
    throw Failure(EXIT_BAD, "--zmax " + std::to_string(o.zmax) + " is below --zmin " +
                                std::to_string(o.zmin));
  int kind = KINDS.at(o.kind);
  int algo = ALGOS.at(o.algo);
  if (algo < 0) algo = kind ? VDL_FILTER : VDL_REPO;
  VdlJob job{};
  job.target = TARGETS.at(o.target) | kind;
  job.width = o.width;
  job.supp = o.supp;
  job.zmin = o.zmin;
  job.zmax = o.zmax > 0 ? o.zmax : VDL_NOLIMIT;
  job.algo = algo;
  job.mode = VDL_PERFECT | VDL_REORDER;
  job.border = o.border.empty() ? nullptr : o.border.data();
  job.nborder = static_cast<int>(o.border.size());
  return job;
}

// Keeps the interrupt handler installed while the engine runs: Ctrl-C raises the abort flag,
// which every search polls.
class Interruptible {
public:
  Interruptible() : installed_(sig_install() == 0) {}
  ~Interruptible() {
    if (installed_) sig_remove();
  }
  Interruptible(const Interruptible &) = delete;
  Interruptible &operator=(const Interruptible &) = delete;

private:
  bool installed_;
};

// Progress of a surrogate run on standard error when that is a terminal: a bar, surrogates done
// of the total, their rate and the time left. Called from the worker threads: one of them draws
// at a time, at most ten times a second.
class Progress {
public:
  explicit Progress(int64_t total) : total_(total), on_(isatty(STDERR_FILENO) == 1), start_(now()) {}
  static void update(long done, void *data) { static_cast<Progress *>(data)->draw(done); }
  // Clears the bar.
  void finish() {
    if (on_ && drawn_.load()) {
      const char clear[] = "\r\033[K";
      ssize_t r = write(STDERR_FILENO, clear, sizeof clear - 1);
      (void)r;
    }
  }

private:
  static double now() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + 1e-9 * static_cast<double>(ts.tv_nsec);
  }
  void draw(long done) {
    if (!on_) return;
    double t = now();
    double last = last_.load();
    if (t - last < 0.1 && done < total_) return;
    if (!last_.compare_exchange_strong(last, t)) return;  // another worker is drawing
    constexpr int W = 30;
    double frac = total_ > 0 ? static_cast<double>(done) / static_cast<double>(total_) : 1;
    int fill = static_cast<int>(frac * W);
    char bar[W + 1];
    for (int i = 0; i < W; ++i) bar[i] = i < fill ? '#' : '-';
    bar[W] = '\0';
    double rate = static_cast<double>(done) / std::max(t - start_, 1e-9);
    long left = rate > 0 ? static_cast<long>(static_cast<double>(total_ - done) / rate + 0.5) : 0;
    char line[160];
    int n = std::snprintf(line, sizeof line,
                          "\r[%s] %ld/%lld surrogates  %.1f/s  %ld:%02ld left\033[K", bar, done,
                          static_cast<long long>(total_), rate, left / 60, left % 60);
    ssize_t r = write(STDERR_FILENO, line, static_cast<size_t>(n));  // one write: no interleaving
    (void)r;
    drawn_.store(true);
  }

  int64_t total_;
  bool on_;
  double start_;
  std::atomic<double> last_{0};
  std::atomic<bool> drawn_{false};
};

// Ends a failed engine run: interrupted, or out of memory.
[[noreturn]] void engine_failed() {
  if (sig_aborted()) throw Failure(cli::EXIT_INTERRUPTED, "interrupted");
  throw cli::no_memory();
}

// Mines the patterns and writes them, one line each, through the reporter's text output.
void run_mine(const Options &o) {
  VdlJob job = decode(o);
  Interruptible guard;  // also while reading: a huge file may take a while
  cli::Input in = cli::read_input(o.input, LAYOUTS.at(o.layout));
  Miner *miner = vdl_prepare(&job, in.tns, 0, nullptr, nullptr);  // owns in.tns from here
  if (!miner) engine_failed();
  ItemSetReporter *isr = miner->reporter;
  isr_settext(isr, o.header.c_str(), o.separator.c_str(), nullptr, o.info.c_str());
  int r = isr_open(isr, nullptr, o.output.c_str());
  if (r == -2) {
    int e = errno;
    vdl_delete(miner, 1);
    throw Failure(EXIT_BAD, o.output + ": cannot open: " + std::strerror(e));
  }
  if (r == 0) r = isr_setup(isr);
  if (r == 0) r = vdl_run(miner);
  int werr = isr_close(isr);
  int e = errno;
  vdl_delete(miner, 1);
  if (r != 0) engine_failed();
  if (werr)
    throw Failure(EXIT_BAD, (o.output == "-" ? std::string("<stdout>") : o.output) +
                                ": cannot write: " + std::strerror(e));
}

// Writes a spectrum as CSV lines "size,support,count", the counts multiplied by scale.
void write_spectrum(const Options &o, const PatternSpectrum *psp, double scale) {
  FILE *f = stdout;
  if (o.output != "-" && !(f = std::fopen(o.output.c_str(), "w")))
    throw Failure(EXIT_BAD, o.output + ": cannot open: " + std::strerror(errno));
  std::fputs("size,support,count\n", f);
  for (int z = psp_min(psp); z <= psp_max(psp); ++z) {
    if (z > psp->cur) break;
    int hi = psp_rowmax(psp, z);
    for (long long s = psp_rowmin(psp, z); s <= hi; ++s) {
      uint64_t n = psp_getfrq(psp, z, static_cast<int>(s));
      if (!n) continue;
      if (scale == 1.0) std::fprintf(f, "%d,%lld,%llu\n", z, s, static_cast<unsigned long long>(n));
      else std::fprintf(f, "%d,%lld,%.10g\n", z, s, static_cast<double>(n) * scale);
    }
  }
  int bad = std::ferror(f);
  bad |= (f == stdout) ? std::fflush(f) : std::fclose(f);
  if (bad)
    throw Failure(EXIT_BAD, (o.output == "-" ? std::string("<stdout>") : o.output) +
                                ": cannot write: " + std::strerror(errno));
}

// Counts the data's own patterns by size and support.
void run_spectrum(const Options &o) {
  VdlJob job = decode(o);
  Interruptible guard;  // also while reading: a huge file may take a while
  cli::Input in = cli::read_input(o.input, LAYOUTS.at(o.layout));
  Miner *miner = vdl_prepare(&job, in.tns, VDL_SPECTRUM, nullptr, nullptr);
  if (!miner) engine_failed();
  if (vdl_run(miner) != 0) {
    vdl_delete(miner, 1);
    engine_failed();
  }
  try {
    write_spectrum(o, vdl_spectrum(miner), 1.0);
  } catch (...) {
    vdl_delete(miner, 1);
    throw;
  }
  vdl_delete(miner, 1);
}

// Estimates the spectrum of chance patterns from the trains' event counts, without mining.
void run_estimate(const Options &o) {
  VdlJob job = decode(o);
  Interruptible guard;  // also while reading: a huge file may take a while
  cli::Input in = cli::read_input(o.input, LAYOUTS.at(o.layout));
  tns_sort(in.tns, 1);
  PatternSpectrum *psp = vdl_estpsp(in.tns, job.target, job.zmin, job.zmax, o.equiv, o.samples,
                                    job.width, job.supp, o.alpha, o.seed);
  tns_delete(in.tns, 1);
  if (sig_aborted()) {  // the estimation runs to its end; an interrupt is seen afterwards
    if (psp) psp_delete(psp);
    engine_failed();
  }
  if (!psp) engine_failed();
  try {
    write_spectrum(o, psp, 1.0 / static_cast<double>(o.equiv));
  } catch (...) {
    psp_delete(psp);
    throw;
  }
  psp_delete(psp);
}

// Mines surrogates of the data (randomised copies that keep some of its statistics) and writes
// their average spectrum.
void run_surrogates(const Options &o) {
  VdlJob job = decode(o);
  int method = METHODS.at(o.method);
  if (!(std::isfinite(o.sigma) && o.sigma >= 0))
    throw Failure(EXIT_BAD, "--sigma must be a finite number >= 0");
  if ((method == 2 || method == 3) && o.sigma == 0)
    throw Failure(EXIT_BAD, "--sigma must be > 0 for the " + o.method + " method");
  double delta = 1;
  if (method == 6) {
    if (!(std::isfinite(o.delta) && o.delta > 0))
      throw Failure(EXIT_BAD, "--delta (the block length) must be > 0 for block-permute");
    delta = o.delta;
  } else if (!std::isnan(o.delta)) {
    throw Failure(EXIT_BAD, "--delta is used by the block-permute method only");
  }
  double beg = -INFINITY, end = INFINITY;
  if (!o.window.empty()) {
    if (o.window.size() != 2 || !(std::isfinite(o.window[0]) && std::isfinite(o.window[1])) ||
        !(o.window[0] < o.window[1]))
      throw Failure(EXIT_BAD, "--window needs two finite times BEGIN,END with BEGIN < END");
    beg = o.window[0];
    end = o.window[1];
  }
  int64_t count = method == 0 ? 1 : o.count;  // the identity gives the data themselves
  Interruptible guard;  // also while reading: a huge file may take a while
  cli::Input in = cli::read_input(o.input, LAYOUTS.at(o.layout));
  Progress progress(count);
  PatternSpectrum *psp = vdl_genpsp(in.tns, job.target, job.zmin, job.zmax, job.algo, job.mode,
                                    job.width, job.supp, beg, end, o.sigma, delta, count, method,
                                    DENSITIES.at(o.density), o.seed, o.threads,
                                    Progress::update, &progress);
  progress.finish();
  tns_delete(in.tns, 1);
  if (!psp) engine_failed();
  try {
    write_spectrum(o, psp, 1.0 / static_cast<double>(count));
  } catch (...) {
    psp_delete(psp);
    throw;
  }
  psp_delete(psp);
}

// Commands taking an option, by every spelling of its name ("--target", "-t"); the first entry
// is the long name, for messages.
std::map<std::string, std::vector<std::string>> option_owners(CLI::App &app) {
  std::map<std::string, std::vector<std::string>> own;
  for (CLI::App *c : app.get_subcommands({})) {
    for (const CLI::Option *opt : c->get_options()) {
      if (opt->get_lnames().empty()) continue;
      std::string lname = "--" + opt->get_lnames().front();
      std::vector<std::string> names{lname};
      for (const std::string &n : opt->get_snames()) names.push_back("-" + n);
      for (const std::string &n : names) {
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
  for (CLI::App *c : app.get_subcommands()) cmd = c->get_name();
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a.size() < 2 || a[0] != '-') continue;
    a = (a[1] == '-') ? a.substr(0, a.find('=')) : a.substr(0, 2);
    auto it = own.find(a);
    if (it == own.end()) continue;
    bool here = false;
    for (size_t k = 1; k < it->second.size(); ++k) here |= it->second[k] == cmd;
    if (!here)
      return it->second[0] + " is an option of the " + it->second[1] + " command, not of " + cmd;
  }
  return "";
}

const char *EXAMPLE = R"(
Times are read as they stand: the width (and every other duration) is in the unit of the
times. Item names in the output are the labels, or the train numbers from 0.

Examples:
  vandrel mine examples/assemblies.txt --width 0.003 --support 10 --zmin 4
  vandrel spectrum spikes.csv --layout events --width 0.002 --support 3
  vandrel surrogates spikes.csv --width 0.002 --support 3 --method dither --sigma 0.005
Run "vandrel COMMAND --help" for the options of a command.
Exit status: 0 success, 1 bad input or usage, 2 not enough memory, 130 interrupted.)";

int run(int argc, char **argv) {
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
  mine->footer(EXAMPLE);
  CLI::App *spec = app.add_subcommand(
      "spectrum", "write the data's pattern spectrum as CSV: size,support,count");
  add_common(spec, o, true);
  spec->footer(EXAMPLE);
  CLI::App *sur = app.add_subcommand(
      "surrogates",
      "write the average spectrum of surrogate data (randomised copies of the trains) as CSV: "
      "size,support,count; a progress bar on standard error when it is a terminal");
  add_common(sur, o, true, false);
  sur->add_option("--count", o.count, "number of surrogates")
      ->check(CLI::Range(int64_t{1}, int64_t{1} << 40))
      ->capture_default_str();
  sur->add_option("--method", o.method,
                  "identity: the data; uniform: every time uniform in the window; dither: "
                  "every time jittered; shift: every train jittered as a whole; kernel: pooled "
                  "times drawn with jitter; permute: pooled times dealt out anew, jittered; "
                  "block-permute: the same within blocks of length --delta")
      ->check(CLI::IsMember(keys(METHODS)))
      ->capture_default_str();
  sur->add_option("--density", o.density, "jitter density: uniform, triangular or normal")
      ->check(CLI::IsMember(keys(DENSITIES)))
      ->capture_default_str();
  sur->add_option("--sigma", o.sigma, "jitter width, in the unit of the times")
      ->capture_default_str();
  sur->add_option("--delta", o.delta, "block length of block-permute, in the unit of the times");
  sur->add_option("--window", o.window,
                  "BEGIN,END: time range of the surrogates; default: the data's, rounded outward")
      ->delimiter(',');
  sur->add_option("--seed", o.seed, "random seed; 0: the current time")
      ->check(CLI::Range(int64_t{0}, INT64_MAX))
      ->capture_default_str();
  sur->add_option("--threads", o.threads, "worker threads; 0: one per processor")
      ->check(CLI::Range(0, 256))
      ->capture_default_str();
  sur->footer(EXAMPLE);
  CLI::App *est = app.add_subcommand(
      "estimate",
      "write the spectrum of chance patterns estimated from the event counts, as CSV: "
      "size,support,count (expected number of patterns)");
  add_common(est, o, false);
  est->add_option("--equiv", o.equiv, "resolution: counts are multiples of 1/equiv")
      ->check(CLI::Range(uint64_t{1}, uint64_t{1} << 40))
      ->capture_default_str();
  est->add_option("--samples", o.samples, "samples per size of the complex estimate")
      ->check(CLI::Range(uint64_t{1}, uint64_t{1} << 40))
      ->capture_default_str();
  est->add_option("--alpha", o.alpha,
                  "0: simple estimate; above 0: complex estimate with this rate weight")
      ->check(CLI::Range(0.0, 1e300))
      ->capture_default_str();
  est->add_option("--seed", o.seed, "random seed of the complex estimate; 0: the current time")
      ->check(CLI::Range(int64_t{0}, INT64_MAX))
      ->capture_default_str();
  est->footer(EXAMPLE);

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp &e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp &e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion &e) {
    return app.exit(e);
  } catch (const CLI::ExtrasError &e) {
    std::string m = misplaced(app, argc, argv);
    throw Failure(EXIT_BAD, (m.empty() ? std::string(e.what()) : m) + " (see vandrel --help)");
  } catch (const CLI::ParseError &e) {
    throw Failure(EXIT_BAD, std::string(e.what()) + " (see vandrel --help)");
  }
  if (mine->parsed()) run_mine(o);
  else if (spec->parsed()) run_spectrum(o);
  else if (sur->parsed()) run_surrogates(o);
  else if (est->parsed()) run_estimate(o);
  return cli::EXIT_OK;
}

}  // namespace

int main(int argc, char **argv) {
  try {
    return run(argc, argv);
  } catch (const Failure &f) {
    std::fprintf(stderr, "vandrel: %s\n", f.what());
    return f.status;
  } catch (const std::bad_alloc &) {
    std::fprintf(stderr, "vandrel: not enough memory\n");
    return cli::EXIT_NOMEM;
  }
}
