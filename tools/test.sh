#!/usr/bin/env bash
# Builds everything and runs all tests: the unit and Java tests, then the unit tests once more
# under AddressSanitizer + UndefinedBehaviorSanitizer (leak checking on).
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/deps.sh
jobs=$(nproc)
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$jobs"
(cd build && ctest --output-on-failure -j"$jobs")
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVANDREL_SANITIZE=ON >/dev/null
cmake --build build-asan -j"$jobs"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
(cd build-asan && ctest --output-on-failure -j"$jobs" -L unit)
# The code that runs on several threads, once more under ThreadSanitizer.
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVANDREL_TSAN=ON >/dev/null
cmake --build build-tsan -j"$jobs" --target sigint_test mem_test gamma_test vdlest_test
export TSAN_OPTIONS=halt_on_error=1
(cd build-tsan && ctest --output-on-failure -R '^(sigint|mem|gamma|vdlest)_test$')
