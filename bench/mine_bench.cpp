// Mining benchmark: generates Poisson trains with injected synchronous assemblies and times
// every search variant for the requested targets, each run in a child process so that its peak
// memory (maximum resident set size) is its own.
//
//   mine_bench [--trains N] [--rate HZ] [--duration S] [--groups G] [--gsize Z] [--occ K]
//              [--seed X] [--width W] [--smin K] [--zmin Z] [--zmax Z] [--targets T,T,...]
//              [--variants NAME,NAME,...] [--timeout S] [--count-only] [--spectrum]
//              [--repeat R] [--twins N] [--jitter J]
//
// --twins N adds N copies of the first train (channels that fire together); --jitter J moves
// every event of a copy by its own uniform amount in [0, J) (channels that record one unit).
//
// --spectrum counts the patterns into a pattern spectrum through the engine's job path (no
// callback), as a surrogate run does. --repeat R mines R times in the child, each on freshly
// built data, and prints the minimum CPU time (user + system of the process, taken around
// vdl_mine alone), which is what a shared machine measures most reliably.
//
// Targets are miner targets: 0 all, 1 closed, 2 maximal, plus 0x100 (permutations) or 0x200
// (sequences). Variants: basic, basic+pex, filter, filter+pex, filter+sort, filter+pex+sort,
// repo, repo+sorted (default: all; the sorted filter only differs for closed/maximal targets).
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bench/benchdata.h"
#include "data/tract.h"
#include "data/train.h"
#include "engine/vandrel.h"
#include "report/report.h"
#include "spectrum/patspec.h"
#include "util/symtab.h"

namespace {

struct Options {
  int trains = 100;
  double rate = 20.0;      // events per second per train
  double duration = 10.0;  // seconds
  int groups = 5;          // injected assemblies
  int gsize = 5;           // items per assembly
  int occ = 10;            // occurrences per assembly
  unsigned seed = 1;
  double width = 0.003;
  int smin = 3;
  int zmin = 1;
  int zmax = INT_MAX;
  std::vector<int> targets = {1, 0};
  std::vector<std::string> variants;
  int timeout = 300;  // seconds per run
  bool count_only = false;
  bool spectrum = false;
  int repeat = 1;
  int twins = 0;        // copies of the first train appended to the data
  double jitter = 0.0;  // each copy's events moved by up to this much
};

struct Variant {
  const char *name;
  int algo;
  int mode;
};
const Variant kVariants[] = {
    {"basic", VDL_BASIC, 0},
    {"basic+pex", VDL_BASIC, VDL_PERFECT},
    {"filter", VDL_FILTER, 0},
    {"filter+pex", VDL_FILTER, VDL_PERFECT},
    {"filter+sort", VDL_FILTER, VDL_REORDER},
    {"filter+pex+sort", VDL_FILTER, VDL_PERFECT | VDL_REORDER},
    {"repo", VDL_REPO, 0},
    {"repo+sorted", VDL_REPO, VDL_SORTED},
};

struct Result {
  int rc;
  double seconds;      // wall time of the fastest run
  double cpu_seconds;  // minimum CPU time over the runs
  uint64_t digest;     // spectrum mode: digest of the spectrum's cells
  uint64_t patterns;
  long maxrss_kb;   // peak resident set of the run's process
  long baserss_kb;  // resident set before mining (data built)
};

void count_report(ItemSetReporter *, void *data) { ++*static_cast<uint64_t *>(data); }

long maxrss_kb() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_maxrss;
}

// One spectrum-only run through the engine's job path; fills r and returns vdl_run's result.
int run_spectrum(const Options &o, const std::vector<std::vector<double>> &d, int target,
                 const Variant &v, Result &r) {
  TrainSet *tns = bench_set(d);
  if (!tns) return -2;
  VdlJob job{target, o.width, static_cast<double>(o.smin), o.zmin,
             o.zmax == INT_MAX ? VDL_NOLIMIT : o.zmax, v.algo, v.mode, nullptr, 0};
  Miner *m = vdl_prepare(&job, tns, VDL_SPECTRUM, nullptr, nullptr);
  if (!m) return -2;
  double c0 = bench_cpu();
  auto t0 = std::chrono::steady_clock::now();
  int rc = vdl_run(m);
  auto t1 = std::chrono::steady_clock::now();
  double cpu = bench_cpu() - c0;
  double wall = std::chrono::duration<double>(t1 - t0).count();
  if (r.cpu_seconds == 0 || cpu < r.cpu_seconds) r.cpu_seconds = cpu;
  if (r.seconds == 0 || wall < r.seconds) r.seconds = wall;
  // The pattern count and a digest of every nonzero cell, so that variants and builds can be
  // compared for identical spectra.
  PatternSpectrum *psp = vdl_spectrum(m);
  uint64_t n = 0, h = 1469598103934665603ull;
  auto mix = [&h](uint64_t x) { h = (h ^ x) * 1099511628211ull; };
  for (int z = psp_min(psp); z <= psp_max(psp); ++z)
    for (int s = psp_rowmin(psp, z); s <= psp_rowmax(psp, z); ++s) {
      uint64_t f = psp_getfrq(psp, z, s);
      if (!f) continue;
      n += f;
      mix(static_cast<uint64_t>(z));
      mix(static_cast<uint64_t>(s));
      mix(f);
    }
  r.patterns = n;
  r.digest = h;
  r.maxrss_kb = maxrss_kb();
  vdl_delete(m, 1);
  return rc;
}

// One mining call as the native method makes it; runs in the child process.
Result run_one(const Options &o, const std::vector<std::vector<double>> &d, int target,
               const Variant &v) {
  Result r{-2, 0, 0, 0, 0, 0, 0};
  if (o.spectrum) {
    r.baserss_kb = maxrss_kb();
    for (int i = 0; i < o.repeat; ++i) {
      r.rc = run_spectrum(o, d, target, v, r);
      if (r.rc != 0) break;
    }
    return r;
  }
  Miner *m = vdl_create(target, o.zmin, o.zmax, v.algo, v.mode, o.width, o.smin);
  TrainSet *tns = bench_set(d);
  if (!m || !tns || vdl_data(m, tns, 0) != 0) return r;
  int cap = static_cast<int>(d.size());
  if (target & VDL_SEQUENCE) cap = tns_maxseq(tns, o.width) + 1;
  ItemSetReporter *isr = isr_createx(tns->base, cap);
  if (!isr || vdl_report(m, isr) != 0) return r;
  uint64_t count = 0;
  if (!o.count_only) isr_setrepo(isr, count_report, &count);
  if (isr_setup(isr) != 0) return r;
  r.baserss_kb = maxrss_kb();
  double c0 = bench_cpu();
  auto t0 = std::chrono::steady_clock::now();
  r.rc = vdl_mine(m);
  auto t1 = std::chrono::steady_clock::now();
  r.cpu_seconds = bench_cpu() - c0;
  r.seconds = std::chrono::duration<double>(t1 - t0).count();
  r.patterns = o.count_only ? isr->reported : count;
  r.maxrss_kb = maxrss_kb();
  vdl_delete(m, 1);
  return r;
}

std::vector<int> parse_ints(const char *s) {
  std::vector<int> v;
  for (char *end; *s; s = (*end == ',') ? end + 1 : end) {
    v.push_back(static_cast<int>(std::strtol(s, &end, 0)));
    if (end == s) break;
  }
  return v;
}

std::vector<std::string> parse_names(const char *s) {
  std::vector<std::string> v;
  std::string cur;
  for (; *s; ++s) {
    if (*s == ',') {
      v.push_back(cur);
      cur.clear();
    } else {
      cur += *s;
    }
  }
  if (!cur.empty()) v.push_back(cur);
  return v;
}

bool parse(int argc, char **argv, Options &o) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--count-only") {
      o.count_only = true;
      continue;
    }
    if (a == "--spectrum") {
      o.spectrum = true;
      continue;
    }
    if (i + 1 >= argc) return false;
    const char *val = argv[++i];
    if (a == "--trains") o.trains = std::atoi(val);
    else if (a == "--rate") o.rate = std::atof(val);
    else if (a == "--duration") o.duration = std::atof(val);
    else if (a == "--groups") o.groups = std::atoi(val);
    else if (a == "--gsize") o.gsize = std::atoi(val);
    else if (a == "--occ") o.occ = std::atoi(val);
    else if (a == "--seed") o.seed = static_cast<unsigned>(std::strtoul(val, nullptr, 0));
    else if (a == "--width") o.width = std::atof(val);
    else if (a == "--smin") o.smin = std::atoi(val);
    else if (a == "--zmin") o.zmin = std::atoi(val);
    else if (a == "--zmax") o.zmax = std::atoi(val) > 0 ? std::atoi(val) : INT_MAX;
    else if (a == "--targets") o.targets = parse_ints(val);
    else if (a == "--variants") o.variants = parse_names(val);
    else if (a == "--timeout") o.timeout = std::atoi(val);
    else if (a == "--repeat") o.repeat = std::max(1, std::atoi(val));
    else if (a == "--twins") o.twins = std::max(0, std::atoi(val));
    else if (a == "--jitter") o.jitter = std::max(0.0, std::atof(val));
    else return false;
  }
  return o.trains > 0 && o.rate > 0 && o.duration > 0;
}

}  // namespace

int main(int argc, char **argv) {
  Options o;
  if (!parse(argc, argv, o)) {
    std::fprintf(stderr, "usage: see the head of bench/mine_bench.cpp\n");
    return 2;
  }
  BenchData shape;
  shape.trains = o.trains;
  shape.rate = o.rate;
  shape.duration = o.duration;
  shape.width = o.width;
  shape.groups = o.groups;
  shape.gsize = o.gsize;
  shape.occ = o.occ;
  shape.seed = o.seed;
  std::vector<std::vector<double>> d = bench_trains(shape);
  std::mt19937_64 jrng(o.seed ^ 0x9e3779b97f4a7c15ull);
  std::uniform_real_distribution<double> shift(0.0, o.jitter);
  for (int i = 0; i < o.twins; ++i) {
    d.push_back(d[0]);
    if (o.jitter > 0)
      for (double &x : d.back()) x += shift(jrng);
  }
  size_t events = 0;
  for (auto &t : d) events += t.size();
  std::printf("# %d trains, %.1f Hz, %.1f s, %d assemblies of %d items x %d occurrences, seed %u:"
              " %zu events; width %g, smin %d, sizes %d..%d%s\n",
              o.trains, o.rate, o.duration, o.groups, o.gsize, o.occ, o.seed, events, o.width,
              o.smin, o.zmin, o.zmax,
              o.spectrum ? ", spectrum only" : o.count_only ? ", count only" : ", counting callback");
  if (o.twins)
    std::printf("# plus %d copies of the first train, jitter %g\n", o.twins, o.jitter);
  if (o.spectrum || o.repeat > 1) std::printf("# minimum of %d runs each\n", o.repeat);
  std::printf("%-16s %7s %10s %10s %12s %10s %10s%s\n", "variant", "target", "seconds", "cpu ms",
              "patterns", "peak MiB", "mine MiB", o.spectrum ? "  spectrum digest" : "");
  std::fflush(stdout);
  for (int target : o.targets) {
    for (const Variant &v : kVariants) {
      if (!o.variants.empty()) {
        bool want = false;
        for (auto &n : o.variants) want |= n == v.name;
        if (!want) continue;
      }
      int fd[2];
      if (pipe(fd) != 0) return 1;
      pid_t pid = fork();
      if (pid == 0) {
        close(fd[0]);
        alarm(static_cast<unsigned>(o.timeout));
        Result r = run_one(o, d, target, v);
        if (write(fd[1], &r, sizeof r) != static_cast<ssize_t>(sizeof r)) _exit(1);
        _exit(0);
      }
      close(fd[1]);
      Result r{};
      ssize_t got = read(fd[0], &r, sizeof r);
      close(fd[0]);
      int status = 0;
      waitpid(pid, &status, 0);
      char tname[16];
      std::snprintf(tname, sizeof tname, "0x%x", target);
      if (got != static_cast<ssize_t>(sizeof r)) {
        char what[32] = "failed";
        if (WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM)
          std::snprintf(what, sizeof what, ">%d", o.timeout);
        std::printf("%-16s %7s %10s\n", v.name, tname, what);
      } else {
        char dig[32] = "";
        if (o.spectrum) std::snprintf(dig, sizeof dig, "  %016" PRIx64, r.digest);
        std::printf("%-16s %7s %10.3f %10.2f %12" PRIu64 " %10.1f %10.1f%s%s\n", v.name, tname,
                    r.seconds, 1e3 * r.cpu_seconds, r.patterns, r.maxrss_kb / 1024.0,
                    (r.maxrss_kb - r.baserss_kb) / 1024.0, dig, r.rc != 0 ? "  (rc != 0)" : "");
      }
      std::fflush(stdout);
    }
  }
  return 0;
}
