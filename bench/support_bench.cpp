// Times support counting on 2, 8 and 20 trains of 100000 events each against a loop that only
// reads the same events once, which bounds what any counting of them can cost, and against the
// step-by-step paths (linear scan up to 14 trains, heap beyond) that advance one event at a time.
#include <benchmark/benchmark.h>

#include <random>

#include "engine/support.h"
#include "tests/support/trains.h"

namespace {

constexpr int EVENTS = 100000;
constexpr double WIDTH = 0.05;  // mean inter-event interval is 1

// n sorted trains of EVENTS events each, uniform over [0, EVENTS), with a shared event every
// 20 time units so that occurrences exist.
TrainList &data(int n) {
  static std::vector<std::unique_ptr<TrainList>> cache(64);
  auto &slot = cache[static_cast<size_t>(n)];
  if (!slot) {
    std::mt19937 rng(12345u + static_cast<unsigned>(n));
    std::uniform_real_distribution<double> u(0.0, EVENTS);
    std::uniform_real_distribution<double> jit(0.0, WIDTH);
    std::vector<Times> ts(static_cast<size_t>(n));
    for (auto &t : ts) {
      for (int i = 0; i < EVENTS; ++i)
        t.push_back(i % 20 == 0 ? i + jit(rng) : u(rng));
      std::sort(t.begin(), t.end());
    }
    slot = std::make_unique<TrainList>(ts);
  }
  return *slot;
}

void BM_Support(benchmark::State &st) {
  int n = static_cast<int>(st.range(0));
  TrainList &tl = data(n);
  std::vector<const double *> cur(static_cast<size_t>(n));
  int s = 0;
  for (auto _ : st) {
    s = support(tl.ptrs.data(), n, cur.data(), WIDTH);
    benchmark::DoNotOptimize(s);
  }
  st.counters["support"] = s;
  st.SetItemsProcessed(st.iterations() * int64_t{n} * EVENTS);
}

// The step-by-step paths: the earliest cursor advances by one event per step.
void BM_SupportStep(benchmark::State &st) {
  int n = static_cast<int>(st.range(0));
  TrainList &tl = data(n);
  std::vector<const double *> cur(static_cast<size_t>(n));
  int s = 0;
  for (auto _ : st) {
    s = n <= 14 ? supportn(tl.ptrs.data(), n, cur.data(), WIDTH)
                : supporth(tl.ptrs.data(), n, cur.data(), WIDTH);
    benchmark::DoNotOptimize(s);
  }
  st.counters["support"] = s;
  st.SetItemsProcessed(st.iterations() * int64_t{n} * EVENTS);
}

// Reads every event of every train once, stopping at the sentinels as support does.
void BM_PlainRead(benchmark::State &st) {
  int n = static_cast<int>(st.range(0));
  TrainList &tl = data(n);
  for (auto _ : st) {
    double sum = 0;
    for (int i = 0; i < n; ++i)
      for (const double *p = tl.ptrs[static_cast<size_t>(i)]->times; !trn_isend(*p); ++p) sum += *p;
    benchmark::DoNotOptimize(sum);
  }
  st.SetItemsProcessed(st.iterations() * int64_t{n} * EVENTS);
}

}  // namespace

BENCHMARK(BM_Support)->Arg(2)->Arg(8)->Arg(20)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SupportStep)->Arg(2)->Arg(8)->Arg(20)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainRead)->Arg(2)->Arg(8)->Arg(20)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
