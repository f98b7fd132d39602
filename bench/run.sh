#!/usr/bin/env bash
# The whole run against the same I/O done by cat and by tr, alternated round by round.
#
#   bench/run.sh [SIZE_MIB] [ROUNDS]      (default: 256 MiB, 5 rounds)
#
# Each round appends a generated text file B to a missing file A and shows A into a file, once
# with adauga, once with `cat B >> A; cat A > OUT` and once with the same two passes through
# `tr -d`. It checks that adauga's files match tr's, then prints the median times, their ratios
# and adauga's peak memory. BENCH_DIR picks the folder for the data (default: the temporary one).
set -euo pipefail
size=${1:-256}
rounds=${2:-5}
root=$(cd "$(dirname "$0")/.." && pwd)

cmake --workflow --preset bench >/dev/null
adauga=$root/build/bench/adauga
work=$(mktemp -d "${BENCH_DIR:-${TMPDIR:-/tmp}}/adauga-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
"$root/build/bench/bench/make_text" "$size" > B

run_adauga() { printf 'A B\n' | /usr/bin/time -f '%M' -o peak "$adauga" > OUT; }
run_cat() { cat B >> A; cat A > OUT; }
run_tr() { tr -d ' \t\n\v\f\r' < B >> A; tr -d ' \t\n\v\f\r' < A > OUT; }

# Seconds that one run takes, from a missing A.
timed() {
  rm -f A OUT
  sync
  local start end
  start=$(date +%s%N)
  "$1"
  end=$(date +%s%N)
  echo "$(( (end - start) / 1000 ))" | awk '{ printf "%.4f\n", $1 / 1e6 }'
}

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# One untimed run of each fills the page cache and checks the results.
run_tr && mv A A.tr && mv OUT OUT.tr && rm -f A
run_adauga
cmp A A.tr || { echo "adauga's first file differs from tr's" >&2; exit 1; }
cmp <(tail -c +31 OUT) OUT.tr || { echo "adauga's output differs from tr's" >&2; exit 1; }
[ "$(head -c 30 OUT)" = "Nume fisier 1: Nume fisier 2: " ] || { echo "prompts missing" >&2; exit 1; }
rm -f A.tr OUT.tr

: > times.adauga; : > times.cat; : > times.tr; : > peaks
for ((round = 1; round <= rounds; round++)); do
  for contender in adauga cat tr; do
    timed "run_$contender" >> "times.$contender"
    [ "$contender" = adauga ] && cat peak >> peaks
  done
done

a=$(median < times.adauga)
c=$(median < times.cat)
t=$(median < times.tr)
peak=$(sort -n peaks | tail -1)
cpu=$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')
echo "processor: $cpu"
printf '%s MiB, %s rounds, median seconds: adauga %s, cat %s, tr %s\n' "$size" "$rounds" "$a" "$c" "$t"
awk -v a="$a" -v c="$c" -v t="$t" 'BEGIN {
  printf "adauga / cat = %.2f (goal: at most 1.0)\n", a / c
  printf "tr / adauga = %.1f (goal: at least 4)\n", t / a
}'
echo "adauga's peak memory: $((peak / 1024)) MiB ($peak KiB)"
