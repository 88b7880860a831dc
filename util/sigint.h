// Process-wide abort flag and the SIGINT handler that raises it. Long computations poll the
// flag and unwind when it is set; the flag is raised by an interrupt or by an explicit request.
// Overlapping native calls from several threads share the handler through a nesting count.
#pragma once
#include <atomic>

static_assert(std::atomic<int>::is_always_lock_free, "the abort flag is written by a signal handler");

// Flag value stored by the interrupt handler.
constexpr int SIG_ABORT_INTERRUPT = -1;

// Installs the SIGINT handler on the first of overlapping installs (saving the action in
// force); later ones only count. Returns the result of sigaction (0, or -1 on failure, then
// nothing is counted), 0 when the handler was already installed.
int sig_install();
// Undoes one sig_install of the calling thread; the last one restores the saved action.
// Returns the result of sigaction, or 0 when there was nothing to restore (also when this
// thread has no install outstanding: then nothing changes).
int sig_remove();
// Sets the abort flag to state (0 clears it). Safe in a signal handler and from any thread.
void sig_abort(int state);
// Returns the abort flag: 0 means run on, anything else means stop.
int sig_aborted();
// The installed signal handler: SIGINT raises the flag with SIG_ABORT_INTERRUPT, other
// signals are ignored.
void sighandler(int sig);

// One front-end call running engine work, from construction until it ends: the SIGINT handler
// installed (sig_install) and the call counted among the running ones. One abort stops every
// running call; the last of them to end clears the flag, so that each can report the abort (a
// call that found the flag already cleared would take its failed run for lack of memory).
class SigCall {
public:
  SigCall();
  // Ends the call if end() was not called, and undoes its sig_install.
  ~SigCall();
  // Ends the call's count. Returns the abort flag as it was (nonzero: report an abort) and
  // clears it when no other call is running. The handler stays installed until destruction.
  int end();
  SigCall(const SigCall &) = delete;
  SigCall &operator=(const SigCall &) = delete;

private:
  bool installed;
  bool counted = true;
};
