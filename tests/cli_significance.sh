#!/usr/bin/env bash
# Runs "vandrel significance" on the example data with injected assemblies: the patterns kept
# are exactly the assemblies the file's header names, in every output format, with their
# occurrences on request; too few surrogates and an implausible width are reported.
#   bash tests/cli_significance.sh path/to/vandrel path/to/examples/assemblies.txt
set -u
V=$1
F=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export LC_ALL=C
passed=0
failed=0
check() {  # check NAME CONDITION...
  local name=$1
  shift
  if "$@"; then passed=$((passed + 1)); else failed=$((failed + 1)); echo "FAIL: $name"; fi
}
run() {  # 200 surrogates unless COUNT says otherwise
  "$V" significance "$F" --width 0.003 --min-support 3 --seed 1 --count "${COUNT:-200}" \
    --threads 4 "$@" >"$tmp/out" 2>"$tmp/err"
  rc=$?
}
sorted_names() { tr ' ' '\n' <<<"$1" | sort -n | tr '\n' ' ' | sed 's/ $//'; }
# The assemblies of the header, each as sorted names.
grep '^# assembly' "$F" | sed 's/^# assembly \(.*\) support.*/\1/' | while read -r a; do
  sorted_names "$a"; echo
done | sort >"$tmp/want"

run
check "text: exit 0" test "$rc" -eq 0
sed 's/ (\([0-9]*\)) p=.*//' "$tmp/out" | while read -r a; do sorted_names "$a"; echo; done |
  sort >"$tmp/got"
check "text: the assemblies" cmp -s "$tmp/want" "$tmp/got"
check "text: a p-value on every line" test "$(grep -c ' p=0\.00[0-9]*$' "$tmp/out")" -eq "$(wc -l <"$tmp/want")"

run --format csv --occurrences
check "csv: header" test "$(head -1 "$tmp/out")" = "size,support,p_value,items,occurrences"
tail -n +2 "$tmp/out" | cut -d, -f4 | while read -r a; do sorted_names "$a"; echo; done |
  sort >"$tmp/got"
check "csv: the assemblies" cmp -s "$tmp/want" "$tmp/got"
# As many occurrences as the support, each with one time per item.
bad=$(tail -n +2 "$tmp/out" | awk -F, '{ n = split($5, occ, ";"); if (n != $2) print;
  for (i = 1; i <= n; i++) if (split(occ[i], t, " ") != $1) print }' | wc -l)
check "csv: occurrences match the support" test "$bad" -eq 0

run --format json
check "json: exit 0" test "$rc" -eq 0
check "json: parses, names the seed and the verdicts" /usr/bin/python3 -c '
import json, sys
r = json.load(open(sys.argv[1]))
assert r["seed"] == 1 and r["surrogates"] == 200 and r["correction"] == "holm", r
assert any(p["verdict"] != "kept" for p in r["patterns"])
assert all(s["level"] > 0 for s in r["sizes"])
' "$tmp/out"

COUNT=20 run
check "too few surrogates: exit 1" test "$rc" -eq 1
check "too few surrogates: says how many" grep -q "20 surrogates cannot reach the level 0.05 over the [0-9]* sizes tested: at least [0-9]* are needed" "$tmp/err"

"$V" significance "$F" --width 0.5 --max-size 2 --min-support 3 --seed 1 --count 40 --threads 4 \
  >"$tmp/out" 2>"$tmp/err"
check "implausible width: warned on stderr" grep -q "warning: the width 0.5 is larger than most intervals" "$tmp/err"

echo "$passed passed, $failed failed"
test "$failed" -eq 0
