// Cost of giving the searches a stack sized for the data: the room check every mining run
// makes, a run moved to a helper thread, and a small mining job for scale (a surrogate spectrum
// runs thousands of such jobs, each of which must stay on its worker's thread).
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "tests/support/setref.h"
#include "util/stack.h"

namespace {

int nothing(void *arg) {
  benchmark::DoNotOptimize(arg);
  return 0;
}

// The check a run makes when the caller's stack is large enough.
void BM_RoomCheckInPlace(benchmark::State &state) {
  for (auto _ : state) benchmark::DoNotOptimize(stk_run(size_t{64} << 10, nothing, nullptr));
}
BENCHMARK(BM_RoomCheckInPlace);

// A run moved to a helper thread with a stack of range(0) MiB.
void BM_HelperThread(benchmark::State &state) {
  size_t need = static_cast<size_t>(state.range(0)) << 20;
  for (auto _ : state) benchmark::DoNotOptimize(stk_run(need, nothing, nullptr));
}
BENCHMARK(BM_HelperThread)->Arg(16)->Arg(256)->Unit(benchmark::kMicrosecond);

// A small job (20 trains of 50 events, all frequent patterns counted into a spectrum), as a
// surrogate worker mines it: prepare and run.
void BM_SmallJob(benchmark::State &state) {
  std::mt19937 rng(5);
  Data d(20);
  for (auto &t : d)
    for (int k = 0; k < 50; ++k) t.push_back(std::uniform_real_distribution<double>(0, 10)(rng));
  VdlJob job{VDL_ALL, 0.01, 2, 1, VDL_NOLIMIT, VDL_FILTER, VDL_PERFECT, nullptr, 0};
  for (auto _ : state) {
    Miner *m = vdl_prepare(&job, make_trains(d), VDL_SPECTRUM, nullptr, nullptr);
    benchmark::DoNotOptimize(vdl_run(m));
    vdl_delete(m, 1);
  }
}
BENCHMARK(BM_SmallJob)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
