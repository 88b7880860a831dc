#!/usr/bin/env bash
# Runs a test command and fails when it fails or when its output holds a JVM warning: under
# -Xcheck:jni the JVM only prints "WARNING ..." (or "FATAL ERROR in native method") for misuse
# of JNI and carries on, so the exit status alone would let such faults pass.
set -uo pipefail
log=$(mktemp)
trap 'rm -f "$log"' EXIT
"$@" 2>&1 | tee "$log"
rc=${PIPESTATUS[0]}
if grep -E 'WARNING|FATAL ERROR|JNI local refs|Exception in thread' "$log" >/dev/null; then
  echo "run_checked: JVM warning in the output:" >&2
  grep -E 'WARNING|FATAL ERROR|JNI local refs|Exception in thread' "$log" >&2
  exit 1
fi
exit "$rc"
