#!/usr/bin/env bash
# The whole run against the same I/O done by cat and by tr, alternated round by round.
#
#   bench/run.sh [SIZE] [ROUNDS] [OUTPUT]    (default: 256 MiB, 5 rounds, file)
#
# SIZE is in MiB, or in KiB with a K behind it (4K). OUTPUT is where the display goes: file, null
# (/dev/null) or pipe (through `cat > /dev/null`). Each round appends a generated text file B to a
# first file A that starts with 1 MiB of old text, and shows A, once with adauga, once with
# `cat B >> A; cat A > OUT` and once with the same two passes through `tr -d`. It checks that
# adauga's files match tr's, then prints the median times, their ratios and adauga's peak
# memory. BENCH_DIR picks the folder for the data (default: the temporary one).
set -euo pipefail
size=${1:-256}
rounds=${2:-5}
output=${3:-file}
root=$(cd "$(dirname "$0")/.." && pwd)

cmake --workflow --preset bench >/dev/null
adauga=$root/build/bench/adauga
work=$(mktemp -d "${BENCH_DIR:-${TMPDIR:-/tmp}}/adauga-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
"$root/build/bench/bench/make_text" "$size" > B
"$root/build/bench/bench/make_text" 1 > OLD

case $output in
  file) show() { "$@" > OUT; } ;;
  null) show() { "$@" > /dev/null; } ;;
  pipe) show() { "$@" | cat > /dev/null; } ;;
  *) echo "OUTPUT is file, null or pipe" >&2; exit 2 ;;
esac
run_adauga() { printf 'A B\n' | show "$adauga"; }
run_cat() { cat B >> A; show cat A; }
run_tr() { tr -d ' \t\n\v\f\r' < B >> A; show tr -d ' \t\n\v\f\r' < A; }

# Seconds that one run takes, from the old A.
timed() {
  cp OLD A
  rm -f OUT
  local start end
  start=$(date +%s%N)
  "$1"
  end=$(date +%s%N)
  echo "$(( (end - start) / 1000 ))" | awk '{ printf "%.5f\n", $1 / 1e6 }'
}

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# One untimed run of each fills the page cache and checks the results; adauga's also gives its
# peak memory.
cp OLD A && tr -d ' \t\n\v\f\r' < B >> A && mv A A.tr
cp OLD A && printf 'A B\n' | /usr/bin/time -f '%M' -o peak "$adauga" > OUT.adauga
cmp A A.tr || { echo "adauga's first file differs from tr's" >&2; exit 1; }
cmp <(tail -c +31 OUT.adauga) <(tr -d ' \t\n\v\f\r' < A.tr) ||
  { echo "adauga's output differs from tr's" >&2; exit 1; }
[ "$(head -c 30 OUT.adauga)" = "Nume fisier 1: Nume fisier 2: " ] || { echo "prompts missing" >&2; exit 1; }
rm -f A.tr OUT.adauga

: > times.adauga; : > times.cat; : > times.tr
for ((round = 1; round <= rounds; round++)); do
  for contender in adauga cat tr; do
    timed "run_$contender" >> "times.$contender"
  done
done

a=$(median < times.adauga)
c=$(median < times.cat)
t=$(median < times.tr)
peak=$(cat peak)
cpu=$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')
echo "processor: $cpu"
printf 'B %s, output to %s, %s rounds, median seconds: adauga %s, cat %s, tr %s\n' \
  "$size" "$output" "$rounds" "$a" "$c" "$t"
awk -v a="$a" -v c="$c" -v t="$t" 'BEGIN {
  printf "adauga / cat = %.2f\n", a / c
  printf "tr / adauga = %.1f\n", t / a
}'
echo "adauga's peak memory: $((peak / 1024)) MiB ($peak KiB)"
