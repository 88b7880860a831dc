// Tests of the abort flag and the SIGINT handler: the process's own SIGINT action must come
// back after overlapping native calls, and an interrupt must raise the flag.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <csignal>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "util/sigint.h"

namespace {

void testhandler(int) {}

// Installs a recognisable action (handler and flag) as the process's "original" one and
// restores the previous action when the test ends.
class SigintTest : public ::testing::Test {
protected:
  void SetUp() override {
    struct sigaction act = {};
    act.sa_handler = testhandler;
    act.sa_flags = SA_RESTART;
    sigemptyset(&act.sa_mask);
    ASSERT_EQ(sigaction(SIGINT, &act, &saved), 0);
    sig_abort(0);
  }
  void TearDown() override {
    sigaction(SIGINT, &saved, nullptr);
    sig_abort(0);
  }
  static struct sigaction current() {
    struct sigaction act = {};
    sigaction(SIGINT, nullptr, &act);
    return act;
  }
  static bool original() {
    struct sigaction a = current();
    return a.sa_handler == testhandler && (a.sa_flags & SA_RESTART);
  }
  static bool ours() { return current().sa_handler == sighandler; }
  struct sigaction saved = {};
};

// A remove without an install (on this or on another thread) must not install anything or
// restore a stale saved action over the process's own.
TEST_F(SigintTest, RemoveWithoutInstallChangesNothing) {
  EXPECT_EQ(sig_remove(), 0);
  EXPECT_TRUE(original());
  ASSERT_EQ(sig_install(), 0);
  EXPECT_TRUE(ours());
  std::thread([] { EXPECT_EQ(sig_remove(), 0); }).join();
  EXPECT_TRUE(ours()) << "a foreign remove restored the action under a running call";
  EXPECT_EQ(sig_remove(), 0);
  EXPECT_TRUE(original());
  EXPECT_EQ(sig_remove(), 0);
  EXPECT_TRUE(original());
}

// Drives several threads step by step through a script of installs and removes, so that each
// interleaving is replayed exactly. Op 'i' installs, 'r' removes, 'x' removes without install.
struct Step { int thread; char op; };

void run_script(const std::vector<Step> &script, int nthreads, bool (*ours)(), bool (*original)()) {
  std::mutex mx;
  std::condition_variable cv;
  size_t pos = 0;
  std::vector<int> held(nthreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < nthreads; ++t)
    threads.emplace_back([&, t] {
      std::unique_lock<std::mutex> lock(mx);
      for (;;) {
        cv.wait(lock, [&] { return pos == script.size() || script[pos].thread == t; });
        if (pos == script.size()) return;
        char op = script[pos].op;
        EXPECT_EQ(op == 'i' ? sig_install() : sig_remove(), 0);
        if (op == 'i') held[t]++;
        if (op == 'r') held[t]--;
        int outstanding = 0;
        for (int h : held) outstanding += h;
        // Our handler must be in force exactly while some install is outstanding.
        EXPECT_EQ(ours(), outstanding > 0) << "step " << pos;
        if (outstanding == 0) {
          EXPECT_TRUE(original()) << "step " << pos;
        }
        ++pos;
        cv.notify_all();
      }
    });
  for (auto &th : threads) th.join();
}

// Overlapping calls on several threads, in every interleaving of three install/remove pairs
// (plus stray removes): a single saved action would be overwritten by the second install and
// the original action never restored.
TEST_F(SigintTest, EveryInterleavingRestoresTheOriginalAction) {
  std::string seq = "001122";  // thread of each step; the first of a thread's steps installs
  int runs = 0;
  do {
    std::vector<Step> script;
    std::vector<int> seen(3, 0);
    for (char c : seq) {
      int t = c - '0';
      script.push_back({t, seen[t]++ == 0 ? 'i' : 'r'});
    }
    run_script(script, 3, ours, original);
    EXPECT_TRUE(original()) << seq;
    ++runs;
  } while (std::next_permutation(seq.begin(), seq.end()));
  EXPECT_EQ(runs, 90);
  // A thread that removes without installing, amid overlapping calls, changes nothing.
  run_script({{0, 'i'}, {2, 'x'}, {1, 'i'}, {0, 'r'}, {2, 'x'}, {1, 'r'}, {2, 'x'}}, 3, ours, original);
  // Nested installs on one thread are undone by the same number of removes.
  run_script({{0, 'i'}, {0, 'i'}, {1, 'i'}, {0, 'r'}, {1, 'r'}, {0, 'r'}}, 2, ours, original);
}

// Free-running threads hammering install/remove: the count must stay consistent under a race.
TEST_F(SigintTest, ConcurrentInstallRemoveRestoresTheOriginalAction) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([] {
      for (int k = 0; k < 2000; ++k) {
        EXPECT_EQ(sig_install(), 0);
        EXPECT_TRUE(ours());
        EXPECT_EQ(sig_remove(), 0);
      }
    });
  for (auto &th : threads) th.join();
  EXPECT_TRUE(original());
}

// An interrupt while the handler is installed must raise the flag with -1; other signals
// reaching the handler must not.
TEST_F(SigintTest, InterruptRaisesTheFlag) {
  ASSERT_EQ(sig_install(), 0);
  ASSERT_TRUE(ours());
  EXPECT_EQ(raise(SIGINT), 0);
  EXPECT_EQ(sig_aborted(), SIG_ABORT_INTERRUPT);
  sig_abort(0);
  sighandler(SIGTERM);
  EXPECT_EQ(sig_aborted(), 0);
  EXPECT_EQ(sig_remove(), 0);
  EXPECT_TRUE(original());
}

// The flag must hold any state given (abort(5)) and be cleared by 0, across threads.
TEST_F(SigintTest, AbortSetsAndClearsTheFlag) {
  std::thread([] { sig_abort(5); }).join();
  EXPECT_EQ(sig_aborted(), 5);
  sig_abort(0);
  EXPECT_EQ(sig_aborted(), 0);
}

// Overlapping calls stopped by one abort: each must see the abort, the flag must stay raised
// until the last one ends (an early clear makes the others report lack of memory), and the
// handler must be in force until the last call is destroyed.
TEST_F(SigintTest, EveryRunningCallSeesOneAbort) {
  for (int order = 0; order < 2; ++order) {
    auto a = std::make_unique<SigCall>();
    SigCall b;
    EXPECT_TRUE(ours());
    EXPECT_EQ(raise(SIGINT), 0);
    SigCall &first = order ? b : *a, &second = order ? *a : b;
    EXPECT_EQ(first.end(), SIG_ABORT_INTERRUPT);
    EXPECT_EQ(sig_aborted(), SIG_ABORT_INTERRUPT) << "cleared under a running call";
    EXPECT_EQ(second.end(), SIG_ABORT_INTERRUPT);
    EXPECT_EQ(sig_aborted(), 0) << "the last call left the flag raised";
    EXPECT_EQ(second.end(), 0);
    a.reset();
    EXPECT_TRUE(ours());
  }
  EXPECT_TRUE(original());
  // A call destroyed without end() does not keep the flag from being cleared by the last.
  {
    SigCall c;
    { SigCall d; }
    sig_abort(1);
    EXPECT_EQ(c.end(), 1);
    EXPECT_EQ(sig_aborted(), 0);
  }
  // Calls on several threads: all see the abort, the flag ends cleared.
  std::vector<std::thread> threads;
  std::atomic<int> seen{0}, started{0};
  for (int t = 0; t < 6; ++t)
    threads.emplace_back([&] {
      SigCall call;
      started.fetch_add(1);
      while (!sig_aborted() && seen.load() == 0) std::this_thread::yield();
      if (call.end() != 0) seen.fetch_add(1);
    });
  while (started.load() < 6) std::this_thread::yield();
  sig_abort(2);
  for (auto &th : threads) th.join();
  EXPECT_EQ(seen.load(), 6);
  EXPECT_EQ(sig_aborted(), 0);
  EXPECT_TRUE(original());
}

// A thread that runs posted actions one at a time, each to its end before post() returns, so
// that a test decides exactly which step of which call happens when.
class Stepper {
public:
  Stepper() : th_([this] { loop(); }) {}
  ~Stepper() {
    post(nullptr);
    th_.join();
  }
  // Runs fn on this thread and waits for it; null ends the thread.
  void post(std::function<void()> fn) {
    std::unique_lock<std::mutex> lock(mx_);
    job_ = std::move(fn);
    pending_ = true;
    cv_.notify_all();
    cv_.wait(lock, [this] { return !pending_; });
  }
  std::thread::id id() const { return th_.get_id(); }

private:
  void loop() {
    for (bool run = true; run;) {
      std::unique_lock<std::mutex> lock(mx_);
      cv_.wait(lock, [this] { return pending_; });
      std::function<void()> fn = std::move(job_);
      run = static_cast<bool>(fn);
      if (fn) fn();
      pending_ = false;
      cv_.notify_all();
    }
  }
  std::mutex mx_;
  std::condition_variable cv_;
  std::function<void()> job_;
  bool pending_ = false;
  std::thread th_;
};

// The action run once in the gap of SigCall::end on a chosen thread (between reading the
// call state and committing the change).
std::thread::id gap_thread;
std::function<void()> gap_action;
void gap_hook() {
  if (std::this_thread::get_id() != gap_thread || !gap_action) return;
  auto fn = std::move(gap_action);
  gap_action = nullptr;
  fn();
}

// Two calls A and B run on their own threads; while A is ending, exactly in the gap between
// its reading of the call state and its commit, something else happens. Deciding from a stale
// state loses an abort (B clears the flag as the last call, A then reads it cleared and takes
// its aborted run for lack of memory), or clears a request raised in the gap, or makes a call
// started in the gap fail for a request that was meant for the others.
TEST_F(SigintTest, EndDecidesOnTheStateItCommits) {
  enum Gap { B_ENDS, RAISE, CLEAR, C_STARTS };
  struct Case {
    const char *name;
    bool raised;      // a request is raised while A and B run, before A ends
    Gap gap;          // what happens in A's gap
    bool a_sees;      // A reports an abort
    bool b_sees;      // B reports an abort (when B ends after A)
    bool raised_after_a;  // the flag as a thread outside the calls reads it after A ended
  };
  const Case cases[] = {
      {"B ends in the gap", true, B_ENDS, true, true, false},
      {"request raised in the gap", false, RAISE, true, true, true},
      {"request cleared in the gap", true, CLEAR, false, false, false},
      {"C starts in the gap", true, C_STARTS, true, true, true},
  };
  sig_endhook = gap_hook;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    sig_abort(0);
    Stepper ta, tb, tc;
    std::unique_ptr<SigCall> a, b, cc;
    ta.post([&] { a = std::make_unique<SigCall>(); });
    tb.post([&] { b = std::make_unique<SigCall>(); });
    if (c.raised) sig_abort(3);
    int ra = -7, rb = -7, rc = -7, rb_early = -7;
    int c_reads = -7;
    gap_thread = ta.id();
    gap_action = [&] {
      switch (c.gap) {
        case B_ENDS: tb.post([&] { rb_early = b->end(); }); break;
        case RAISE: sig_abort(4); break;
        case CLEAR: sig_abort(0); break;
        case C_STARTS:
          tc.post([&] {
            cc = std::make_unique<SigCall>();
            c_reads = sig_aborted();
          });
          break;
      }
    };
    ta.post([&] { ra = a->end(); });
    EXPECT_TRUE(gap_action == nullptr) << "the gap was not reached";
    EXPECT_EQ(ra != 0, c.a_sees);
    EXPECT_EQ(sig_aborted() != 0, c.raised_after_a);
    if (c.gap == B_ENDS) {
      EXPECT_EQ(rb_early != 0, c.b_sees);
    } else {
      tb.post([&] { rb = b->end(); });
      EXPECT_EQ(rb != 0, c.b_sees);
    }
    if (c.gap == C_STARTS) {
      EXPECT_EQ(c_reads, 0) << "a call started during an abort of others was stopped by it";
      EXPECT_NE(sig_aborted(), 0) << "cleared while a call was running";
      tc.post([&] {
        EXPECT_EQ(sig_aborted(), 0);
        rc = cc->end();
      });
      EXPECT_EQ(rc, 0);
    }
    EXPECT_EQ(sig_aborted(), 0) << "the last call left the flag raised";
    ta.post([&] { a.reset(); });
    tb.post([&] { b.reset(); });
    tc.post([&] { cc.reset(); });
  }
  sig_endhook = nullptr;
  EXPECT_TRUE(original());
}

// A request raised while calls run is theirs: a call started afterwards, and the threads it
// hands its context to, run on; a request raised while no call runs stops the next call only.
TEST_F(SigintTest, RequestsStopTheCallsTheyFind) {
  auto a = std::make_unique<SigCall>();
  sig_abort(2);
  uint32_t actx = sig_context();
  std::unique_ptr<SigCall> b;
  uint32_t bctx = 0;
  Stepper tb;
  tb.post([&] {
    b = std::make_unique<SigCall>();
    bctx = sig_context();
    EXPECT_EQ(sig_aborted(), 0) << "a call started after the request was stopped by it";
  });
  std::thread([&] {
    sig_adopt(bctx);
    EXPECT_EQ(sig_aborted(), 0) << "a worker of the later call was stopped";
    sig_adopt(actx);
    EXPECT_EQ(sig_aborted(), 2) << "a worker of the earlier call ran on";
  }).join();
  EXPECT_EQ(sig_aborted(), 2);
  // A second request, raised while both run, stops both.
  sig_abort(6);
  std::thread([&] {
    sig_adopt(bctx);
    EXPECT_EQ(sig_aborted(), 6);
  }).join();
  EXPECT_EQ(a->end(), 6);
  EXPECT_EQ(b->end(), 6);
  EXPECT_EQ(sig_aborted(), 0);
  a.reset();
  tb.post([&] { b.reset(); });
  // Pending while nothing runs: the next call sees it, a call started beside that one does not.
  sig_abort(5);
  {
    SigCall first;
    EXPECT_EQ(sig_aborted(), 5);
    int second_saw = -1;
    std::thread([&] {
      SigCall second;
      second_saw = sig_aborted();
      EXPECT_EQ(second.end(), 0);
    }).join();
    EXPECT_EQ(second_saw, 0);
    EXPECT_EQ(first.end(), 5);
  }
  EXPECT_EQ(sig_aborted(), 0);
  // Calls ending out of order leave the thread ignoring nothing.
  sig_abort(1);
  {
    auto x = std::make_unique<SigCall>();
    SigCall y;
    sig_abort(0);
    sig_abort(8);
    x.reset();
  }
  sig_abort(9);
  EXPECT_EQ(sig_aborted(), 9);
  sig_abort(0);
  EXPECT_TRUE(original());
}

}  // namespace
