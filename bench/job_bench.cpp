// Times one mining job through the engine's run path on a file of trains (one train per line,
// times separated by blanks, '#' lines skipped): building the train set, preparing the job and
// mining, with a callback that copies every pattern's items and support (or a spectrum). This
// is the native cost that every front end pays; the front ends' own benchmarks time the same
// job through their conversions.
//
//   job_bench FILE [--width W] [--smin K] [--target T] [--algo A] [--mode M] [--spectrum]
//             [--repeat R]
//
// T is a miner target (0 all, 1 closed, 2 maximal, plus 0x100 or 0x200), A a search variant
// (0 basic, 1 filter, 2 repository), M option flags (default 0x60: perfect extensions and
// candidate re-sorting).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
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

struct Sink {
  std::vector<int> items, lens, supps;
};

void copy_pattern(ItemSetReporter *isr, void *data) {
  auto *s = static_cast<Sink *>(data);
  for (int k = 0; k < isr->count; ++k) {
    int name;
    std::memcpy(&name, ib_name(isr->base, isr->items[k]), sizeof name);
    s->items.push_back(name);
  }
  s->lens.push_back(isr->count);
  s->supps.push_back(isr->supports[isr->count]);
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: job_bench FILE [--width W] [--smin K] [--target T] [--algo A]"
                         " [--mode M] [--spectrum] [--repeat R]\n");
    return 1;
  }
  double width = 0.003, smin = 3;
  int target = 1, algo = VDL_REPO, mode = VDL_PERFECT | VDL_REORDER, repeat = 5;
  bool spectrum = false;
  for (int i = 2; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--spectrum") {
      spectrum = true;
      continue;
    }
    if (i + 1 >= argc) return std::fprintf(stderr, "missing value of %s\n", a.c_str()), 1;
    const char *v = argv[++i];
    if (a == "--width") width = std::atof(v);
    else if (a == "--smin") smin = std::atof(v);
    else if (a == "--target") target = static_cast<int>(std::strtol(v, nullptr, 0));
    else if (a == "--algo") algo = std::atoi(v);
    else if (a == "--mode") mode = static_cast<int>(std::strtol(v, nullptr, 0));
    else if (a == "--repeat") repeat = std::max(1, std::atoi(v));
    else return std::fprintf(stderr, "unknown option %s\n", a.c_str()), 1;
  }
  std::ifstream in(argv[1]);
  if (!in) return std::fprintf(stderr, "cannot read %s\n", argv[1]), 1;
  std::vector<std::vector<double>> data;
  size_t events = 0;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line[0] == '#') continue;
    std::istringstream ls(line);
    data.emplace_back();
    for (double t; ls >> t;) data.back().push_back(t);
    events += data.back().size();
  }
  std::vector<double> secs;
  size_t found = 0;
  for (int r = 0; r < repeat; ++r) {
    Sink sink;
    auto t0 = std::chrono::steady_clock::now();
    TrainSet *tns = bench_set(data);
    VdlJob job{target, width, smin, 1, VDL_NOLIMIT, algo, mode, nullptr, 0};
    Miner *m = tns ? vdl_prepare(&job, tns, spectrum ? VDL_SPECTRUM : 0, copy_pattern, &sink)
                   : nullptr;
    if (!m || vdl_run(m) != 0) return std::fprintf(stderr, "mining failed\n"), 2;
    found = spectrum ? psp_total(vdl_spectrum(m)) : sink.lens.size();
    vdl_delete(m, 1);
    secs.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  std::sort(secs.begin(), secs.end());
  std::printf("%zu trains, %zu events; width %g, smin %g, target 0x%x, algo %d, mode 0x%x, %s\n",
              data.size(), events, width, smin, target, algo, mode,
              spectrum ? "spectrum" : "patterns copied");
  std::printf("C++ job: median %.4f s, min %.4f s of %d runs; %zu patterns\n",
              secs[secs.size() / 2], secs[0], repeat, found);
  return 0;
}
