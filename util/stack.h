// Room on the native stack for deep recursions: how much the calling thread has left, and a
// way to run a call on a helper thread whose stack is sized for it when that is not enough.
// The helper's stack comes from the allocation layer, so its lack is a plain failure result.
#pragma once
#include <cstddef>

// Bytes of stack below the caller's frame on the calling thread (0 when that cannot be told).
size_t stk_left();
// Runs fn(arg) and returns its result: on the calling thread when it has more than need bytes
// of stack left, else on a new thread with a stack of at least need bytes, which the caller
// waits for. Returns -1 without calling fn when that stack or thread cannot be had (a stack
// as large as the machine's memory never can).
int stk_run(size_t need, int (*fn)(void *arg), void *arg);
