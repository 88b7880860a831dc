#!/usr/bin/env bash
# Runs the Java demo as a user would and checks its exit status and what it prints, case by case.
#   demo_test.sh JAVA CLASSPATH EXAMPLE_FILE
set -uo pipefail
java=$1 cp=$2 example=$3
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
printf '# one train per line\n1 2 3\n1 2 x\n' >"$tmp/bad.txt"
grep -v '^# assembly' "$example" >"$tmp/plain.txt"
{ cat "$example"; echo '# assembly 1 3 5 7 support 9'; } >"$tmp/fake.txt"

fails=0 runs=0
# check NAME STATUS STDOUT-PATTERN STDERR-PATTERN ARGS...: the patterns are extended regular
# expressions that must match; a pattern starting with ! must not match; "=" asks for no output
# at all; "" checks nothing.
check() {
  local name=$1 want=$2 outpat=$3 errpat=$4
  shift 4
  runs=$((runs + 1))
  "$java" -cp "$cp" vandrel.demo.Demo "$@" >"$tmp/out" 2>"$tmp/err" </dev/null
  local got=$? bad=""
  [ "$got" = "$want" ] || bad="exit status $got, expected $want"
  for spec in "out:$outpat" "err:$errpat"; do
    local file=${spec%%:*} pat=${spec#*:}
    [ -z "$pat" ] && continue
    if [ "$pat" = "=" ]; then
      [ -s "$tmp/$file" ] && bad="$bad; std$file is not empty"
      continue
    fi
    if [ "${pat:0:1}" = "!" ]; then
      grep -Eq -- "${pat:1}" "$tmp/$file" && bad="$bad; std$file matches '${pat:1}'"
    else
      grep -Eq -- "$pat" "$tmp/$file" || bad="$bad; std$file lacks '$pat'"
    fi
  done
  if [ -n "$bad" ]; then
    fails=$((fails + 1))
    echo "FAIL $name: $bad"
    sed 's/^/  out| /' "$tmp/out" | head -20
    sed 's/^/  err| /' "$tmp/err" | head -20
  else
    echo "ok   $name"
  fi
}

# The bundled data: every assembly found, the limits named where they apply, the width's unit.
check "example data" 0 "all injected assemblies found and significant" "!Exception" "$example"
check "limits named" 0 "closed patterns with support >= 12 and size >= 3" "" \
  --support 12 --zmin 3 "$example"
check "width unit" 0 "width 0.003, in the unit of the event times" "" "$example"
check "too few surrogates" 1 "" "^Demo: .*surrogates.*" --surrogates 20 "$example"
# Usage: help is printed, not read as a file; mistakes give one line, never a stack trace.
check "help" 0 "^usage: .*Demo" "=" --help
check "help mentions the unit" 0 "in the unit of the event times" "" --help
check "unknown option" 1 "=" "^Demo: unknown option --bogus \(try --help\)$" --bogus
check "missing value" 1 "" "^Demo: --width needs a value" --width
check "bad jitter" 1 "" "^Demo: jitter must be a finite number >= 0$" --jitter -1 "$example"
check "older jitter name" 1 "" "^Demo: jitter must be a finite number >= 0$" --sigma -1 "$example"
check "bad level" 1 "" "^Demo: --level must be in \(0, 1\)$" --level 1 "$example"
check "bad width" 1 "" "^Demo: width must be a finite number >= 0$" --width -1 "$example"
check "not a number" 1 "" "^Demo: --support: \"ten\" is not a whole number$" --support ten
check "missing file" 1 "" "^Demo: cannot read $tmp/none.txt: no such file$" "$tmp/none.txt"
check "bad time" 1 "" "^Demo: $tmp/bad.txt:3: \"x\" is not a number$" "$tmp/bad.txt"
check "no stack trace" 1 "" "!Exception|	at " "$tmp/bad.txt"
# Success is claimed only for assemblies that the file names and that are found.
check "no assemblies named" 0 "names no injected assemblies" "!Exception" "$tmp/plain.txt"
check "no false success" 0 "!all injected assemblies found" "" "$tmp/plain.txt"
check "missing assembly" 1 "1 of 4 injected assemblies missing" "" "$tmp/fake.txt"

echo "$((runs - fails)) passed, $fails failed"
[ "$fails" = 0 ]
