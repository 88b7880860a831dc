// Process-wide abort flag and the SIGINT handler that raises it. Long computations poll the
// flag and unwind when it is set; the flag is raised by an interrupt or by an explicit request.
// Overlapping native calls from several threads share the handler through a nesting count.
#pragma once
#include <atomic>
#include <cstdint>

static_assert(std::atomic<int>::is_always_lock_free, "the abort flag is written by a signal handler");
static_assert(std::atomic<uint64_t>::is_always_lock_free, "the call state is written by a signal handler");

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
// Sets the abort flag to state (0 clears it). Every nonzero state is a new abort request: it
// stops the calls running when it is raised, or, when none runs, the next call to start. Safe
// in a signal handler and from any thread.
void sig_abort(int state);
// Returns the abort flag as the calling thread's call sees it: 0 means run on, anything else
// means stop. A thread of a call started while an earlier request was stopping other calls
// reads 0 for that request; a thread outside any call reads the flag itself.
int sig_aborted();
// The installed signal handler: SIGINT raises the flag with SIG_ABORT_INTERRUPT, other
// signals are ignored.
void sighandler(int sig);

// The calling thread's view of abort requests, to be handed to the threads a call starts.
uint32_t sig_context();
// Makes the calling thread see abort requests as the call whose sig_context gave ctx does.
void sig_adopt(uint32_t ctx);

// Test hook: when set, SigCall::end calls it between reading the call state and committing
// its change, so that a test can make other calls end in exactly that gap. Null in production.
extern void (*sig_endhook)();

// One front-end call running engine work, from construction until it ends: the SIGINT handler
// installed (sig_install) and the call counted among the running ones. One abort stops every
// running call; the last of them to end clears the flag, so that each can report the abort (a
// call that found the flag already cleared would take its failed run for lack of memory). A
// call started while a request is stopping others is not stopped by that request.
class SigCall {
public:
  SigCall();
  // Ends the call if end() was not called, and undoes its sig_install.
  ~SigCall();
  // Ends the call's count. Returns the abort flag as this call saw it (nonzero: report an
  // abort) and clears it when no other call is running, both in one atomic step. The handler
  // stays installed until destruction.
  int end();
  SigCall(const SigCall &) = delete;
  SigCall &operator=(const SigCall &) = delete;

private:
  bool installed;
  bool counted = true;
  uint32_t ctx;     // requests this call ignores (see sig_context)
  uint32_t outer;   // the thread's context before this call
};
