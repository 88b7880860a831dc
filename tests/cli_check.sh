#!/usr/bin/env bash
# Runs the vandrel command on the small files of tests/data and compares what it writes and its
# exit status with the expected text. One group of behaviours per call:
#   bash tests/cli_check.sh GROUP path/to/vandrel tests/data
# Set patterns are compared in a canonical form (names of a line sorted, lines sorted): the
# order in which the engine finds them is not part of the command's contract.
set -u
group=$1
V=$2
D=$3
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export LC_ALL=C
passed=0
failed=0

# Runs the command; stdout, stderr and the status land in $tmp/out, $tmp/err, $rc.
run() {
  "$V" "$@" >"$tmp/out" 2>"$tmp/err"
  rc=$?
}

ok() { passed=$((passed + 1)); }
bad() {
  failed=$((failed + 1))
  echo "FAIL: $1"
  shift
  printf '  %s\n' "$@"
}

# Set pattern lines with the names of each line sorted, then the lines sorted.
canon() {
  while read -r -a f; do
    n=${#f[@]}
    [ "$n" -eq 0 ] && continue
    info=${f[n - 1]}
    printf '%s %s\n' "$(printf '%s\n' "${f[@]:0:n-1}" | sort | tr '\n' ' ' | sed 's/ $//')" "$info"
  done | sort
}

# expect NAME WANT [canon|plain|raw]: the last run succeeded and wrote WANT (a printf format),
# compared in canonical form, with the lines sorted, or as it stands.
expect() {
  local name=$1 want got
  want=$(printf "$2")
  case ${3:-canon} in
    canon) got=$(canon <"$tmp/out") ;;
    plain) got=$(sort <"$tmp/out") ;;
    *) got=$(cat "$tmp/out") ;;
  esac
  if [ "$rc" -ne 0 ]; then
    bad "$name" "exit status $rc" "$(cat "$tmp/err")"
  elif [ "$got" != "$want" ]; then
    bad "$name" "expected:" "$want" "got:" "$got"
  elif [ -s "$tmp/err" ]; then
    bad "$name" "unexpected message: $(cat "$tmp/err")"
  else
    ok
  fi
}

# refuse NAME STATUS MESSAGE: the last run failed with STATUS, wrote nothing to standard output
# and exactly the one line MESSAGE to standard error.
refuse() {
  local name=$1 status=$2 msg=$3
  if [ "$rc" -ne "$status" ]; then
    bad "$name" "exit status $rc, expected $status" "$(cat "$tmp/err")"
  elif [ "$(cat "$tmp/err")" != "$msg" ]; then
    bad "$name" "expected message: $msg" "got: $(cat "$tmp/err")"
  elif [ -s "$tmp/out" ]; then
    bad "$name" "unexpected output: $(head -c 200 "$tmp/out")"
  else
    ok
  fi
}

group_input() {
  # Labels, an empty labelled train and comments; standard input by default and by "-".
  run mine "$D/three.txt" -w 1.2
  expect "labelled trains" 'a b (3)\na b c (2)'
  "$V" mine -w 1.2 <"$D/three.txt" >"$tmp/out" 2>"$tmp/err"; rc=$?
  expect "standard input" 'a b (3)\na b c (2)'
  "$V" mine - -w 1.2 <"$D/three.txt" >"$tmp/out" 2>"$tmp/err"; rc=$?
  expect "standard input as -" 'a b (3)\na b c (2)'
  sed 's/$/\r/' "$D/three.txt" >"$tmp/crlf.txt"
  run mine "$tmp/crlf.txt" -w 1.2
  expect "CRLF line ends" 'a b (3)\na b c (2)'
  # Unlabelled trains are numbered from 0 and an empty line is a train without events.
  run mine "$D/plain.txt" -w 1.2
  expect "numbered trains, mixed separators" '0 2 (3)\n0 2 3 (2)'
  # The same events in three layouts, detected from the file and chosen by option.
  for f in events.csv events.tsv events-trains.txt; do
    run mine "$D/$f" -w 0.05
    expect "detected layout of $f" 'u1 u2 (2)'
  done
  run mine "$D/events.tsv" -w 0.05 --layout events
  expect "events layout by option" 'u1 u2 (2)'
  run mine "$D/events-trains.txt" -w 0.05 --layout trains
  expect "trains layout by option" 'u1 u2 (2)'
}

group_mine() {
  # args | expected patterns of three.txt with width 1.2
  local cases=(
    "|a b (3)\na b c (2)"
    "-t all|a b (3)\na b c (2)\na c (2)\nb c (2)"
    "-t maximal|a b c (2)"
    "--zmin 3|a b c (2)"
    "--zmax 2|a b (3)"
    "--zmin 1 -t all -s 4|a (4)\nb (4)"
    "-s 3|a b (3)"
    "--border 0,0,0,3|a b (3)"
    "--border 0,0,3|a b (3)\na b c (2)"
    "--algo basic|a b (3)\na b c (2)"
    "--algo filter|a b (3)\na b c (2)"
    "--algo repository -t all|a b (3)\na b c (2)\na c (2)\nb c (2)"
  )
  for c in "${cases[@]}"; do
    IFS='|' read -r args want <<<"$c"
    # shellcheck disable=SC2086
    run mine "$D/three.txt" -w 1.2 $args
    expect "mine $args" "$want"
  done
  # Ordered patterns keep their order in time: a before b before c.
  for k in permutation sequence; do
    run mine "$D/three.txt" -w 1.2 -k "$k"
    expect "kind $k" 'a b (3)\na b c (2)' plain
  done
  # Header, separator and information format (support, size, relative support).
  run mine "$D/three.txt" -w 1.2 -k permutation --header "P: " --separator , --info " [%a %i %3s]"
  expect "line format" 'P: a,b [3 2 3]\nP: a,b,c [2 3 2]' plain
  # A list option takes one argument: the file after it stays the file.
  run mine -w 1.2 --border 0,0,3 "$D/three.txt"
  expect "list option before the file" 'a b (3)\na b c (2)'
  # Trains are numbered in label order (numbers by value), and set items come in that order.
  printf '10: 1 5 9\nb: 1.2 5.2 9.2\n9: 1.1 5.1 9.1\n' >"$tmp/labels.txt"
  run mine "$tmp/labels.txt" -w 0.5 --min-support 3
  expect "set items in label order" '9 10 b (3)' raw
  # A bound on the patterns: exactly that many lines, a message and status 3; a bound the run
  # does not exceed changes nothing.
  run mine "$D/three.txt" -w 1.2 -t all --max-patterns 2
  if [ "$rc" -eq 3 ] && [ "$(wc -l <"$tmp/out")" -eq 2 ] &&
     [ "$(cat "$tmp/err")" = "vandrel: stopped after 2 patterns (--max-patterns); there are more" ]; then
    ok; else bad "--max-patterns 2" "status $rc" "$(cat "$tmp/out" "$tmp/err")"; fi
  run mine "$D/three.txt" -w 1.2 -t all --max-patterns 4
  expect "--max-patterns not exceeded" 'a b (3)\na b c (2)\na c (2)\nb c (2)'
  run mine "$D/three.txt" -w 1.2 -o "$tmp/pat.txt"
  if [ "$rc" -eq 0 ] && [ ! -s "$tmp/out" ] && [ "$(canon <"$tmp/pat.txt")" = "$(printf 'a b (3)\na b c (2)')" ]; then
    ok
  else
    bad "output file" "status $rc" "$(cat "$tmp/pat.txt" 2>/dev/null)"
  fi
}

group_spectrum() {
  run spectrum "$D/three.txt" -w 1.2 -t all
  expect "spectrum of all patterns" 'size,support,count\n2,2,2\n2,3,1\n3,2,1' raw
  run spectrum "$D/three.txt" -w 1.2
  expect "spectrum of closed patterns" 'size,support,count\n2,3,1\n3,2,1' raw
  run spectrum "$D/three.txt" -w 1.2 -s 9
  expect "spectrum without patterns" 'size,support,count' raw
  run spectrum "$D/three.txt" -w 1.2 -o "$tmp/spec.csv"
  if [ "$rc" -eq 0 ] && [ ! -s "$tmp/out" ] && [ "$(cat "$tmp/spec.csv")" = "$(printf 'size,support,count\n2,3,1\n3,2,1')" ]; then
    ok
  else
    bad "spectrum output file" "status $rc" "$(cat "$tmp/spec.csv" 2>/dev/null)"
  fi
}

# Every CSV row of $tmp/out after the header: size >= $1, $2 <= support <= $3, count > 0.
rows_within() {
  awk -F, -v z=$1 -v lo=$2 -v hi=$3 'NR == 1 { if ($0 != "size,support,count") bad = 1; next }
    { rows++; if (NF != 3 || $1 < z || $2 < lo || $2 > hi || !($3 > 0)) bad = 1 }
    END { exit bad || rows == 0 }' "$tmp/out"
}

group_estimate() {
  # The limits reach the estimate: no row outside the sizes asked for, supports from --support
  # up to the largest number of events in one train (4 in three.txt).
  local cases=("--zmin 2 -s 2|2 2 4" "--zmin 3 -s 3|3 3 4" "--zmin 2 -s 1 -k sequence|2 1 4")
  for c in "${cases[@]}"; do
    IFS='|' read -r args lim <<<"$c"
    # shellcheck disable=SC2086
    run estimate "$D/three.txt" -w 1.2 $args
    # shellcheck disable=SC2086
    if [ "$rc" -eq 0 ] && rows_within $lim; then ok; else bad "estimate $args" "$(cat "$tmp/out" "$tmp/err")"; fi
  done
  # Counts are multiples of 1/equiv; the kind reaches the estimate; a seed repeats a complex one.
  run estimate "$D/three.txt" -w 1.2 --equiv 1
  if [ "$rc" -eq 0 ] && ! tail -n +2 "$tmp/out" | cut -d, -f3 | grep -q '[.e]'; then ok; else
    bad "estimate --equiv 1 gives whole counts" "$(cat "$tmp/out")"; fi
  run estimate "$D/three.txt" -w 1.2 -k set; cp "$tmp/out" "$tmp/set.csv"
  run estimate "$D/three.txt" -w 1.2 -k permutation
  if ! cmp -s "$tmp/out" "$tmp/set.csv"; then ok; else bad "permutations estimated as sets"; fi
  run estimate "$D/three.txt" -w 1.2 --alpha 0.5 --seed 9 --samples 50; cp "$tmp/out" "$tmp/a.csv"
  run estimate "$D/three.txt" -w 1.2 --alpha 0.5 --seed 9 --samples 50
  if [ "$rc" -eq 0 ] && cmp -s "$tmp/out" "$tmp/a.csv" && rows_within 2 2 4; then ok; else
    bad "complex estimate with a seed" "$(cat "$tmp/out" "$tmp/err")"; fi
}

group_surrogates() {
  # The identity method mines the data themselves: its spectrum is the data's.
  local args
  for args in "" "-t all" "-k permutation" "--zmin 3 --algo basic"; do
    # shellcheck disable=SC2086
    run spectrum "$D/three.txt" -w 1.2 $args; cp "$tmp/out" "$tmp/data.csv"
    # shellcheck disable=SC2086
    run surrogates "$D/three.txt" -w 1.2 $args --method identity --count 7
    if [ "$rc" -eq 0 ] && cmp -s "$tmp/out" "$tmp/data.csv"; then ok; else
      bad "identity surrogates $args" "$(cat "$tmp/out" "$tmp/err")"; fi
  done
  # Averages over 4 surrogates are multiples of 1/4, within the limits asked for; a seed and a
  # thread count repeat a run; nothing reaches standard error when it is not a terminal.
  run surrogates "$D/three.txt" -w 1.2 -t all -s 1 --count 4 --seed 5 --threads 2 --method dither --sigma 3
  cp "$tmp/out" "$tmp/a.csv"
  if [ "$rc" -eq 0 ] && [ ! -s "$tmp/err" ] && rows_within 2 1 4 &&
     tail -n +2 "$tmp/out" | awk -F, '{ if ($3 * 4 != int($3 * 4)) exit 1 }'; then ok; else
    bad "averaged dither surrogates" "$(cat "$tmp/out" "$tmp/err")"; fi
  run surrogates "$D/three.txt" -w 1.2 -t all -s 1 --count 4 --seed 5 --threads 2 --method dither --sigma 3
  if cmp -s "$tmp/out" "$tmp/a.csv"; then ok; else bad "seeded surrogates repeat"; fi
  for m in uniform shift kernel permute "block-permute --delta 10"; do
    # shellcheck disable=SC2086
    run surrogates "$D/three.txt" -w 1.2 -t all -s 1 --zmin 2 --count 3 --seed 1 --sigma 1 --method $m
    if [ "$rc" -eq 0 ] && { [ "$(wc -l <"$tmp/out")" -eq 1 ] || rows_within 2 1 4; }; then ok; else
      bad "method $m" "$(cat "$tmp/out" "$tmp/err")"; fi
  done
  # A seed fixes the result whatever the thread count, the search and the file layout.
  local ref
  run surrogates "$D/events.csv" -w 0.3 -t all -s 1 --count 20 --seed 77 --threads 1 --algo basic
  ref=$(cat "$tmp/out")
  for args in "--threads 3" "--threads 8 --search repository" "--threads 2 --search filter"; do
    # shellcheck disable=SC2086
    run surrogates "$D/events-trains.txt" -w 0.3 -t all -s 1 --count 20 --seed 77 $args
    if [ "$rc" -eq 0 ] && [ "$(cat "$tmp/out")" = "$ref" ] && [ "$(wc -l <"$tmp/out")" -gt 1 ]; then
      ok; else bad "seeded surrogates with $args, other layout" "$ref" "$(cat "$tmp/out" "$tmp/err")"; fi
  done
  # Without a seed, --verbose tells the one drawn, and it repeats the run.
  run surrogates "$D/three.txt" -w 1.2 -t all -s 1 --count 6 -v --window 0,41
  local seed
  seed=$(sed -n 's/^vandrel: seed \([0-9]*\)$/\1/p' "$tmp/err")
  cp "$tmp/out" "$tmp/drawn.csv"
  run surrogates "$D/three.txt" -w 1.2 -t all -s 1 --count 6 --seed "${seed:-1}" --window 0,41
  if [ -n "$seed" ] && cmp -s "$tmp/out" "$tmp/drawn.csv"; then ok; else
    bad "--verbose seed repeats the run" "seed '$seed'" "$(cat "$tmp/err")"; fi
  # On a terminal a progress bar counts the surrogates.
  if command -v script >/dev/null; then
    script -qec "$V surrogates $D/three.txt -w 1.2 --count 50 --seed 1 -o /dev/null" /dev/null \
      >"$tmp/tty" 2>&1
    if grep -q "50/50 surrogates" "$tmp/tty"; then ok; else bad "progress bar" "$(cat -v "$tmp/tty")"; fi
  fi
}

group_errors() {
  # file content (printf format) | extra options | expected message after "vandrel: F"
  local cases=(
    "||: no trains (the file has no data lines)"
    "# only a comment\n||: no trains (the file has no data lines)"
    "a: 1 2\nb: 1.2.3\n||:2: \"1.2.3\" is not a number"
    "a: 1 nan\n||:1: \"nan\" is not a finite number"
    "a: 1\nb: -Infinity 3\n||:2: \"-Infinity\" is not a finite number"
    "a: 1e999\n||:1: \"1e999\" is not a finite number"
    "a: 0x10\n||:1: \"0x10\" is not a number"
    "a: 1;2\n||:1: \"1;2\" is not a number"
    "a: 1\nb: 2\na: 3\n||:3: label \"a\" already names the train on line 1"
    "1: 5\n6\n||:2: label \"1\" already names the train on line 1"
    " : 1 2\n||:1: empty label before \":\""
    "u1,0.1\nu1,0.2,0.3\n|--layout events|:2: expected a label and a time, found 3 fields"
    "u1,0.1\nu1\n|--layout events|:2: expected a label and a time, found 1 field"
    "unit,time\nu1,0.1\nu1,abc\n||:3: \"abc\" is not a number"
    "u1 0.1\nu1 nan\n||:2: \"nan\" is not a finite number"
    "unit,time\nu1,0.1\n|--layout trains|:1: \"unit\" is not a number"
  )
  local i=0
  for c in "${cases[@]}"; do
    i=$((i + 1))
    IFS='|' read -r content args msg <<<"$c"
    printf "$content" >"$tmp/in$i.txt"
    # shellcheck disable=SC2086
    run mine "$tmp/in$i.txt" -w 1 $args
    refuse "bad input $i: $content" 1 "vandrel: $tmp/in$i.txt$msg"
  done
  run mine "$tmp/missing.txt" -w 1
  refuse "missing file" 1 "vandrel: $tmp/missing.txt: cannot open: No such file or directory"
  "$V" mine -w 1 </dev/null >"$tmp/out" 2>"$tmp/err"; rc=$?
  refuse "empty standard input" 1 "vandrel: <stdin>: no trains (the file has no data lines)"
}

group_usage() {
  run --help
  if [ "$rc" -eq 0 ] && grep -q "Examples:" "$tmp/out" && grep -q "mine" "$tmp/out" &&
     grep -q "unit of the" "$tmp/out"; then ok; else bad "--help" "status $rc"; fi
  run mine --help
  if [ "$rc" -eq 0 ] && grep -q -- "--width" "$tmp/out" && grep -q -- "--info" "$tmp/out"; then
    ok; else bad "mine --help" "status $rc"; fi
  run --version
  if [ "$rc" -eq 0 ] && grep -qx "vandrel [0-9.]*" "$tmp/out"; then ok; else bad "--version" "$(cat "$tmp/out")"; fi
  local see=" (see vandrel --help)"
  # arguments | expected message
  local cases=(
    "|vandrel: A subcommand is required$see"
    "mine F|vandrel: --width is required$see"
    "mine F -w 1 --zmin 3 --zmax 2|vandrel: --max-size must be 0 (no limit) or at least --min-size"
    "mine F -w 1 --min-size 0|vandrel: --min-size must be an integer from 1 to 2147483647"
    "mine F -w 1 --border 0,x|vandrel: --border needs integers separated by commas in one argument, e.g. 0,0,3"
    "mine F -w 1 --border 0,-2|vandrel: --border entries must be integers from 0 to 2147483647"
    "mine F -w 1 --max-patterns -1|vandrel: --max-patterns must be an integer from 0 (no bound) to 9223372036854775807"
    "mine F -w 1 --search fast|vandrel: --search must be one of auto, basic, filter, repository"
    "mine F -w -1|vandrel: --width must be a finite number >= 0"
    "mine F -w nan|vandrel: --width must be a finite number >= 0"
    "mine F -w 1 -t often|vandrel: --target must be one of all, closed, maximal"
    "mine F -w 1 -s 0|vandrel: --min-support must be an integer from 1 to 2147483647"
    "mine F -w 1 --support 0|vandrel: --min-support must be an integer from 1 to 2147483647"
    "mine F -w 1 --equiv 4|vandrel: --equiv is an option of the estimate command, not of mine$see"
    "estimate F -w 1 -t closed|vandrel: --target is an option of the mine command, not of estimate$see"
    "estimate F -w 1 --equiv 0|vandrel: --equiv must be an integer from 1 to 1099511627776"
    "estimate F -w 1 --seed -5|vandrel: --seed must be an integer from 0 (drawn) to 18446744073709551615"
    "mine F -w 1 --count 5|vandrel: --count is an option of the surrogates command, not of mine$see"
    "surrogates F -w 1 --border 0,0,3|vandrel: --border is an option of the mine command, not of surrogates$see"
    "surrogates F -w 1 --method jitter|vandrel: --method must be one of identity, uniform, dither, shift, kernel, permute, block-permute, dead-time-dither"
    "surrogates F -w 1 --sigma -1|vandrel: --jitter must be a finite number >= 0"
    "surrogates F -w 1 --jitter -1|vandrel: --jitter must be a finite number >= 0"
    "surrogates F -w 0 --method dither|vandrel: --jitter must be > 0 for the dither method"
    "surrogates F -w 1 --method shift --jitter 0|vandrel: --jitter must be > 0 for the shift method"
    "surrogates F -w 1 --method block-permute|vandrel: --block-length must be a finite number > 0"
    "surrogates F -w 1 --method block-permute --delta 0|vandrel: --block-length must be a finite number > 0"
    "surrogates F -w 1 --delta 2|vandrel: --block-length is used by the block-permute method only"
    "surrogates F -w 1 --window 5,1|vandrel: --t-start must be below --t-stop"
    "surrogates F -w 1 --t-start 5 --t-stop 1|vandrel: --t-start must be below --t-stop"
    "surrogates F -w 1 --window 0|vandrel: --window needs two finite times BEGIN,END in one argument"
    "surrogates F -w 1 --threads 300|vandrel: --threads must be an integer from 0 (one per processor) to 256"
    "surrogates F -w 1 --seed x1|vandrel: --seed must be an integer from 0 (drawn) to 18446744073709551615"
    "surrogates F -w 1 --count 0|vandrel: --count must be an integer from 1 to 1099511627776"
    "spectrum F -w 1 --header x|vandrel: --header is an option of the mine command, not of spectrum$see"
    "mine F -w 1 -o /nonexistent-dir/out.txt|vandrel: /nonexistent-dir/out.txt: cannot open: No such file or directory"
    "mine F -w 1 -o /dev/full|vandrel: /dev/full: cannot write: No space left on device"
    "spectrum F -w 1 -o /dev/full|vandrel: /dev/full: cannot write: No space left on device"
  )
  for c in "${cases[@]}"; do
    IFS='|' read -r args msg <<<"$c"
    # shellcheck disable=SC2086
    run ${args//F/$D/three.txt}
    refuse "usage: $args" 1 "$msg"
  done
}

group_large() {
  # Three trains of n events each, b 0.1 and c 0.2 after a: one closed pattern of support n.
  # Streamed from a pipe in both layouts.
  local n=200000
  awk -v n=$n 'BEGIN { for (i = 0; i < n; i++) printf "a,%d\nb,%.1f\nc,%.1f\n", i, i + 0.1, i + 0.2 }' |
    "$V" mine -w 0.5 >"$tmp/out" 2>"$tmp/err"
  rc=$?
  expect "events streamed from a pipe" "a b c ($n)"
  awk -v n=$n 'BEGIN { for (k = 0; k < 3; k++) { printf "%c:", 97 + k;
                 for (i = 0; i < n; i++) printf " %.1f", i + k / 10; printf "\n" } }' |
    "$V" mine -w 0.5 >"$tmp/out" 2>"$tmp/err"
  rc=$?
  expect "long lines streamed from a pipe" "a b c ($n)"
  # More events than the memory allows: a clean message and status 2, no crash. Address
  # sanitizer builds reserve more address space than such a limit allows, so they skip this.
  if [ -z "${VANDREL_SANITIZED:-}" ]; then
    (ulimit -v 60000
     awk 'BEGIN { for (i = 0; i < 6000000; i++) printf "a %d\n", i }' | "$V" mine -w 1 \
       >"$tmp/out" 2>"$tmp/err")
    rc=$?
    refuse "not enough memory" 2 "vandrel: not enough memory"
  fi
}

# stop_with_sigint NAME PID [PATTERN]: SIGINT after a second must end PID within 10 s with
# status 130 and the message "vandrel: interrupted" (in $tmp/err), or one line matching the
# extended regular expression PATTERN.
stop_with_sigint() {
  local name=$1 pid=$2 pattern=${3:-} n=0
  sleep 1
  kill -INT "$pid"
  while kill -0 "$pid" 2>/dev/null && [ $n -lt 100 ]; do sleep 0.1; n=$((n + 1)); done
  if kill -0 "$pid" 2>/dev/null; then
    kill -KILL "$pid"
    bad "$name" "still running 10 s after SIGINT"
  else
    wait "$pid"
    rc=$?
    : >"$tmp/out"
    if [ -z "$pattern" ]; then
      refuse "$name" 130 "vandrel: interrupted"
    elif [ "$rc" -eq 130 ] && [ "$(wc -l <"$tmp/err")" -eq 1 ] && grep -Eqx "$pattern" "$tmp/err"; then
      ok
    else
      bad "$name" "status $rc" "$(cat "$tmp/err")"
    fi
  fi
}

group_interrupt() {
  # Reading an endless stream stops on SIGINT.
  mkfifo "$tmp/fifo"
  "$V" mine "$tmp/fifo" -w 1 >/dev/null 2>"$tmp/err" &
  local rp=$!
  yes "a 1" >"$tmp/fifo" 2>/dev/null &
  local yp=$!
  stop_with_sigint "interrupt reading" $rp
  kill $yp 2>/dev/null
  wait $yp 2>/dev/null
  # A long surrogate run stops on SIGINT too, and writes the mean over the surrogates done,
  # marked as such; a file result keeps a name that says so.
  "$V" surrogates "$D/three.txt" -w 1.2 --count 1000000000 --threads 2 -o /dev/null 2>"$tmp/err" &
  stop_with_sigint "interrupt surrogates" $! \
    'vandrel: interrupted after [1-9][0-9]* of 1000000000 surrogates; their mean spectrum was written to /dev/null, marked as interrupted'
  "$V" surrogates "$D/three.txt" -w 1.2 --count 1000000000 --threads 2 -o "$tmp/sur.csv" 2>"$tmp/err" &
  stop_with_sigint "interrupt surrogates into a file" $! \
    "vandrel: interrupted after [1-9][0-9]* of 1000000000 surrogates; their mean spectrum was written to $tmp/sur.csv.partial, marked as interrupted"
  if [ ! -e "$tmp/sur.csv" ] && head -1 "$tmp/sur.csv.partial" | grep -Eqx '# interrupted: the mean over [1-9][0-9]* of 1000000000 surrogates' &&
     [ "$(sed -n 2p "$tmp/sur.csv.partial")" = "size,support,count" ]; then ok; else
    bad "partial surrogate result" "$(ls "$tmp")" "$(head -3 "$tmp/sur.csv.partial" 2>/dev/null)"; fi
  # 34 trains with the same events: 2^34 patterns to write. SIGINT must stop the run soon with
  # a message and status 130.
  awk 'BEGIN { for (k = 0; k < 34; k++) { for (i = 0; i < 5; i++) printf "%d ", i; printf "\n" } }' \
    >"$tmp/same.txt"
  "$V" mine "$tmp/same.txt" -w 0.1 -t all >/dev/null 2>"$tmp/err" &
  stop_with_sigint "interrupt mining" $!
  # Interrupted, an output file is not left behind under its name nor under a temporary one.
  mkdir "$tmp/outdir"
  "$V" mine "$tmp/same.txt" -w 0.1 -t all -o "$tmp/outdir/pat.txt" 2>"$tmp/err" &
  stop_with_sigint "interrupt mining into a file" $!
  if [ -z "$(ls -A "$tmp/outdir")" ]; then ok; else bad "interrupted output removed" "$(ls -A "$tmp/outdir")"; fi
  # A long mining run shows its progress on a terminal.
  if command -v script >/dev/null; then
    script -qec "timeout -s INT 3 $V mine $tmp/same.txt -w 0.1 -t all -o /dev/null" /dev/null \
      >"$tmp/tty" 2>&1
    if grep -Eq "[0-9]+ patterns +[0-9]+ s" "$tmp/tty"; then ok; else bad "mining progress" "$(cat -v "$tmp/tty" | head -c 300)"; fi
  fi
}

"group_$group"
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
