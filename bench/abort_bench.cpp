// Abort latency benchmark: how long a complex spectrum estimate (the longest phase of a call
// without a search in it) runs on after an abort request. A thread estimates with an endless
// sample count under a SigCall, the main thread raises the request after a delay and times
// until the estimate has returned.
//
//   abort_bench [--trains N] [--events E] [--rounds R] [--delay MS]
//
// Defaults: 100 trains of 200 events in 10 s, 20 rounds, request after 200 ms.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "data/tract.h"
#include "data/train.h"
#include "engine/vandrel.h"
#include "engine/vdlpsp.h"
#include "util/sigint.h"

namespace {

using Clock = std::chrono::steady_clock;

TrainSet *random_trains(int n, int events, unsigned seed) {
  TrainSet *tns = tns_create(nullptr);
  std::mt19937 g(seed);
  std::uniform_real_distribution<double> u(0, 10);
  for (int i = 0; tns && i < n; ++i) {
    std::vector<double> t(static_cast<size_t>(events));
    for (double &x : t) x = u(g);
    char name[16];
    std::snprintf(name, sizeof name, "%d", i);
    Train *tr = trn_create(i, t.data(), events);
    if (ib_add(tns->base, name) < 0 || !tr || tns_add(tns, tr) != 0) return nullptr;
  }
  if (tns) tns_sort(tns, 1);
  return tns;
}

}  // namespace

int main(int argc, char **argv) {
  int trains = 100, events = 200, rounds = 20, delay = 200;
  for (int i = 1; i + 1 < argc; i += 2) {
    int v = std::atoi(argv[i + 1]);
    if (!std::strcmp(argv[i], "--trains")) trains = v;
    else if (!std::strcmp(argv[i], "--events")) events = v;
    else if (!std::strcmp(argv[i], "--rounds")) rounds = v;
    else if (!std::strcmp(argv[i], "--delay")) delay = v;
  }
  TrainSet *tns = random_trains(trains, events, 1);
  if (!tns) return 2;
  std::vector<double> ms;
  for (int r = 0; r < rounds; ++r) {
    std::atomic<bool> started{false};
    Clock::time_point returned;
    int seen = 0;
    std::thread est([&] {
      SigCall call;
      started = true;
      PatternSpectrum *psp = vdl_estpsp(tns, 0, 1, VDL_NOLIMIT, 1, uint64_t{1} << 40, 0.003, 1,
                                        1, 7 + r);
      returned = Clock::now();
      psp_delete(psp);
      seen = call.end();
    });
    while (!started) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    Clock::time_point raised = Clock::now();
    sig_abort(1);
    est.join();
    if (!seen) {
      std::fprintf(stderr, "round %d: the abort was not reported\n", r);
      return 1;
    }
    ms.push_back(std::chrono::duration<double, std::milli>(returned - raised).count());
  }
  std::sort(ms.begin(), ms.end());
  std::printf("trains %d, events %d, rounds %d: abort to return median %.3f ms, max %.3f ms\n",
              trains, events, rounds, ms[ms.size() / 2], ms.back());
  tns_delete(tns, 1);
  return 0;
}
