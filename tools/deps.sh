#!/usr/bin/env bash
# Installs what a fresh Debian machine lacks for building and testing (as root, from apt).
set -euo pipefail
need=()
command -v cmake >/dev/null || need+=(cmake)
command -v g++ >/dev/null || need+=(g++)
command -v javac >/dev/null || need+=(openjdk-17-jdk-headless)
[ -f /usr/include/gtest/gtest.h ] || need+=(libgtest-dev)
[ -f /usr/include/benchmark/benchmark.h ] || need+=(libbenchmark-dev)
[ -f /usr/share/java/junit-platform-console-standalone.jar ] || need+=(junit5)
command -v clang++ >/dev/null || need+=(clang)
[ -f /usr/lib/llvm-14/lib/libFuzzer.a ] || need+=(libfuzzer-14-dev)
# clang's sanitizer and fuzzer runtimes: only recommended by clang, so not always installed.
compgen -G '/usr/lib/llvm-14/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a' >/dev/null ||
  need+=(libclang-rt-14-dev)
[ -f /usr/include/CLI/CLI.hpp ] || need+=(libcli11-dev)
# The Python module and its tests (Debian's interpreter, which these packages belong to).
compgen -G '/usr/include/python3*/Python.h' >/dev/null || need+=(python3-dev)
[ -f /usr/include/pybind11/pybind11.h ] || need+=(pybind11-dev)
# The package build (pip, setuptools, wheel, venv for its install test) and its optional
# extras: tables, pictures, the cluster runs.
for m in numpy:python3-numpy neo:python3-neo pytest:python3-pytest tqdm:python3-tqdm \
         pandas:python3-pandas matplotlib:python3-matplotlib distributed:python3-distributed \
         setuptools:python3-setuptools wheel:python3-wheel ensurepip:python3-venv pip:python3-pip; do
  /usr/bin/python3 -c "import ${m%%:*}" 2>/dev/null || need+=("${m#*:}")
done
if [ ${#need[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "missing packages: ${need[*]} (run as root or install them)" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get install -y "${need[@]}" || { apt-get update && apt-get install -y "${need[@]}"; }
fi
