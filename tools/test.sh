#!/usr/bin/env bash
# Builds everything and runs all tests: the unit and Java tests, then the unit tests once more
# under AddressSanitizer + UndefinedBehaviorSanitizer (leak checking on), the threaded ones under
# ThreadSanitizer, and the fuzz targets of the mining run path and of the command's file reader
# for about a minute each.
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
cmake --build build-tsan -j"$jobs" --target sigint_test mem_test gamma_test vdlest_test vdlpsp_test \
  stack_test api_test
export TSAN_OPTIONS=halt_on_error=1
(cd build-tsan && ctest --output-on-failure -R '^(sigint|mem|gamma|vdlest|vdlpsp|stack|api)_test$')
# The command draws its progress bar from the surrogate workers.
cmake --build build-tsan -j"$jobs" --target vandrel_cli
(cd build-tsan && ctest --output-on-failure -R '^cli_(surrogates|interrupt)$')
# The fuzz target of the mining run path (clang, libFuzzer, ASan + UBSan): about a minute from
# the seed corpus in the tree; new inputs go to the build tree only.
cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVANDREL_FUZZ=ON -DVANDREL_JAVA=OFF -DVANDREL_BENCH=OFF >/dev/null
cmake --build build-fuzz -j"$jobs" --target mine_fuzz input_fuzz
mkdir -p build-fuzz/corpus
build-fuzz/fuzz/mine_fuzz -max_total_time=60 -timeout=30 -rss_limit_mb=4096 -print_final_stats=1 \
  -artifact_prefix=build-fuzz/ build-fuzz/corpus fuzz/corpus 2>build-fuzz/fuzz.log ||
  { tail -n 60 build-fuzz/fuzz.log; exit 1; }
grep -E '^#[0-9]+[[:space:]]+DONE' build-fuzz/fuzz.log
# The fuzz target of the command's file reader, the same way from its own seed corpus.
mkdir -p build-fuzz/input_corpus
build-fuzz/fuzz/input_fuzz -max_total_time=60 -timeout=30 -rss_limit_mb=4096 -print_final_stats=1 \
  -artifact_prefix=build-fuzz/ build-fuzz/input_corpus fuzz/input_corpus 2>build-fuzz/input_fuzz.log ||
  { tail -n 60 build-fuzz/input_fuzz.log; exit 1; }
grep -E '^#[0-9]+[[:space:]]+DONE' build-fuzz/input_fuzz.log
