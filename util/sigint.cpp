// Abort flag and SIGINT handler. The flag's value is a lock-free atomic; whether a request is
// raised, which request it is and how many calls run share one atomic word, so that a call's
// decision to report an abort and to clear the flag is one compare-and-swap.
#include "util/sigint.h"

#include <csignal>
#include <mutex>

namespace {

// The call state word: bit 0 set while a request is raised, bits 1-31 the number of the
// latest request (wrapping), bits 32-63 the number of running SigCalls.
constexpr uint64_t RAISED = 1;
constexpr uint64_t ONE_REQUEST = 2;
constexpr uint64_t REQUESTS = 0xfffffffeu;
constexpr uint64_t ONE_CALL = uint64_t{1} << 32;

std::atomic<uint64_t> word{0};
std::atomic<int> value{0};  // the state of the latest request; meaningful while RAISED

// Requests the calling thread ignores: 0 none, else (request number | 1) of the one it ignores.
thread_local uint32_t ignored = 0;
thread_local int calls_here = 0;  // SigCalls alive on this thread

uint32_t request_of(uint64_t w) { return static_cast<uint32_t>(w & REQUESTS); }
uint32_t running_of(uint64_t w) { return static_cast<uint32_t>(w >> 32); }

// Whether word w holds a request that a thread ignoring ctx must obey.
bool visible(uint64_t w, uint32_t ctx) {
  return (w & RAISED) && !(ctx != 0 && (ctx & ~1u) == request_of(w));
}

// Handler state shared by overlapping native calls: the action saved by the first install
// is restored by the last remove.
std::mutex sigmutex;
struct sigaction signew;
struct sigaction sigold;
int nesting = 0;              // outstanding installs of all threads
thread_local int mine = 0;    // outstanding installs of this thread

}  // namespace

void (*sig_endhook)() = nullptr;

void sighandler(int sig) {
  if (sig == SIGINT) sig_abort(SIG_ABORT_INTERRUPT);
}

int sig_install() {
  std::lock_guard<std::mutex> lock(sigmutex);
  if (nesting == 0) {
    signew = {};
    signew.sa_handler = sighandler;
    signew.sa_flags = 0;
    sigemptyset(&signew.sa_mask);
    int r = sigaction(SIGINT, &signew, &sigold);
    if (r != 0) return r;  // not installed: nothing for a remove to undo
  }
  ++nesting;
  ++mine;
  return 0;
}

int sig_remove() {
  std::lock_guard<std::mutex> lock(sigmutex);
  // A remove must match an install of the same thread; otherwise it would restore the
  // original action under another thread's running computation.
  if (mine <= 0) return 0;
  --mine;
  if (--nesting > 0) return 0;
  return sigaction(SIGINT, &sigold, nullptr);
}

void sig_abort(int state) {
  // Lock-free operations only: this runs in the signal handler. The value is stored first, so
  // that a reader who sees the request raised finds its state.
  value.store(state, std::memory_order_release);
  uint64_t w = word.load(std::memory_order_relaxed);
  uint64_t n;
  do {
    n = state ? (((w & REQUESTS) + ONE_REQUEST) & REQUESTS) | (w & ~REQUESTS) | RAISED
              : w & ~RAISED;
  } while (!word.compare_exchange_weak(w, n, std::memory_order_acq_rel, std::memory_order_relaxed));
}

int sig_aborted() {
  uint64_t w = word.load(std::memory_order_acquire);
  if (!(w & RAISED)) return 0;  // the polled path: no thread-local access while nothing is raised
  return visible(w, ignored) ? value.load(std::memory_order_relaxed) : 0;
}

uint32_t sig_context() { return ignored; }

void sig_adopt(uint32_t ctx) { ignored = ctx; }

SigCall::SigCall() : installed(sig_install() == 0), outer(ignored) {
  // A request raised while other calls run is theirs; one raised while none runs is pending
  // for the next call, this one.
  uint64_t w = word.load(std::memory_order_relaxed);
  do {
    ctx = ((w & RAISED) && running_of(w) > 0) ? (request_of(w) | 1u) : 0;
  } while (!word.compare_exchange_weak(w, w + ONE_CALL, std::memory_order_acq_rel,
                                       std::memory_order_relaxed));
  ignored = ctx;
  ++calls_here;
}

SigCall::~SigCall() {
  if (counted) word.fetch_sub(ONE_CALL, std::memory_order_acq_rel);
  // Calls may end out of order: once none is left the thread ignores nothing.
  ignored = --calls_here > 0 ? outer : 0;
  if (installed) sig_remove();
}

int SigCall::end() {
  if (!counted) {
    uint64_t w = word.load(std::memory_order_acquire);
    return visible(w, ctx) ? value.load(std::memory_order_relaxed) : 0;
  }
  counted = false;
  uint64_t w = word.load(std::memory_order_acquire);
  for (;;) {
    if (sig_endhook) sig_endhook();
    // Whether this call saw a request and whether it is the last to leave are decided on the
    // same word: a call that ends in between makes the swap fail and the decision is retaken.
    bool saw = visible(w, ctx);
    uint64_t n = w - ONE_CALL;
    if (running_of(n) == 0) n &= ~RAISED;
    if (word.compare_exchange_weak(w, n, std::memory_order_acq_rel, std::memory_order_acquire))
      return saw ? value.load(std::memory_order_relaxed) : 0;
  }
}
