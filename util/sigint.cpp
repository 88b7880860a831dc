// Abort flag and SIGINT handler. The flag is a lock-free atomic written with plain relaxed
// stores (it carries no data, it only tells readers to stop), so the handler may write it.
#include "util/sigint.h"

#include <csignal>
#include <mutex>

namespace {
std::atomic<int> aborted{0};

// Handler state shared by overlapping native calls: the action saved by the first install
// is restored by the last remove.
std::mutex sigmutex;
struct sigaction signew;
struct sigaction sigold;
int nesting = 0;              // outstanding installs of all threads
thread_local int mine = 0;    // outstanding installs of this thread
}  // namespace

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

void sig_abort(int state) { aborted.store(state, std::memory_order_relaxed); }

int sig_aborted() { return aborted.load(std::memory_order_relaxed); }

namespace {
std::atomic<int> running{0};  // SigCall objects not yet ended
}  // namespace

SigCall::SigCall() : installed(sig_install() == 0) { running.fetch_add(1); }

SigCall::~SigCall() {
  if (counted) running.fetch_sub(1);
  if (installed) sig_remove();
}

int SigCall::end() {
  if (!counted) return sig_aborted();
  counted = false;
  int others = running.fetch_sub(1) - 1;
  int flag = sig_aborted();
  if (flag && others == 0) sig_abort(0);
  return flag;
}
