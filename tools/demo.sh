#!/usr/bin/env bash
# Builds everything into build/ and runs the vandrel command on the bundled example data
# (examples/assemblies.txt: 40 spike trains with three injected assemblies, times in seconds):
# the closed synchronous patterns, their pattern spectrum, and the significance test.
#   bash tools/demo.sh               build and run the demo
#   bash tools/demo.sh --java        run the Java demo instead
#   bash tools/demo.sh --regenerate  also rewrite examples/assemblies.txt (fixed seed: the file
#                                    comes out the same)
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" >/dev/null
cp="build/java/vandrel-demo.jar:build/java/vandrel.jar"
if [ "${1:-}" = "--regenerate" ]; then
  java -cp "$cp" vandrel.demo.GenData examples/assemblies.txt
fi
if [ "${1:-}" = "--java" ]; then
  exec java -cp "$cp" vandrel.demo.Demo examples/assemblies.txt
fi
data=examples/assemblies.txt
echo "\$ vandrel mine $data --width 0.003 --min-support 10 --min-size 4"
echo "# Closed patterns: trains (numbered from 0) that fired together within 3 ms at least 10"
echo "# times, 4 or more trains per pattern; the count in parentheses is the support. The file's"
echo "# comment lines name the injected assemblies."
build/bin/vandrel mine "$data" --width 0.003 --min-support 10 --min-size 4
echo
echo "\$ vandrel spectrum $data --width 0.003 --min-support 3 --min-size 4"
echo "# Pattern spectrum: how many closed patterns of each size (4 or more trains) occurred with"
echo "# each support (3 or more times). Chance coincidences crowd the low supports; the"
echo "# assemblies stand alone far above them."
build/bin/vandrel spectrum "$data" --width 0.003 --min-support 3 --min-size 4
echo
echo "\$ vandrel significance $data --width 0.003 --min-support 3 --min-size 3 --seed 1"
echo "# Which patterns chance does not explain: 1000 surrogates (every train shifted as a whole),"
echo "# p-values per pattern size corrected over the sizes, and patterns that another significant"
echo "# pattern explains removed. What is left are the injected assemblies."
build/bin/vandrel significance "$data" --width 0.003 --min-support 3 --min-size 3 --seed 1
