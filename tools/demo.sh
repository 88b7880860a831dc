#!/usr/bin/env bash
# Builds everything into build/ and runs the Java demo on the bundled example data: it mines
# the closed synchronous patterns of examples/assemblies.txt, prints them with the pattern
# spectrum, and checks that the injected assemblies are found.
#   bash tools/demo.sh               build and run the demo
#   bash tools/demo.sh --regenerate  also rewrite examples/assemblies.txt (fixed seed: the file
#                                    comes out the same)
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target vandrel_demo
cp="build/java/vandrel-demo.jar:build/java/vandrel.jar"
if [ "${1:-}" = "--regenerate" ]; then
  java -cp "$cp" vandrel.demo.GenData examples/assemblies.txt
fi
java -cp "$cp" vandrel.demo.Demo examples/assemblies.txt
