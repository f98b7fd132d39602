#!/usr/bin/env bash
# The whole run against the same I/O done by cat and by tr, alternated round by round.
#
#   bench/run.sh [SIZE] [ROUNDS] [OUTPUT] [TEXT] [OLD]
#                       (default: 256 MiB, 5 rounds, file, text, 1 MiB)
#   bench/run.sh table                              (every row of the README's table)
#
# SIZE is in MiB, or in KiB with a K behind it (4K). OUTPUT is where the display goes: file, null
# (/dev/null) or pipe (through `cat > /dev/null`). TEXT is what B holds: text, blank (nothing but
# spaces) or solid (no blank at all). OLD is the size of A's old text, in MiB. Each round appends
# the generated file B to a first file A that starts with OLD, and shows A, once with adauga, once with
# `cat B >> A; cat A > OUT` and once with the same two passes through `tr -d`. It checks that
# adauga's files match tr's, then prints the median times, their ratios and adauga's peak
# memory. BENCH_DIR picks the folder for the data (default: the temporary one). The names come
# from a file, so that each contender's process is started the same way: adauga once, cat twice.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

if [ "${1:-}" = table ]; then
  echo "| \`bench/run.sh\` | adauga / cat | tr / adauga | adauga's peak memory |"
  echo "|---|---|---|---|"
  for case in "4K 31 file" "4K 31 null" "4K 31 pipe" "16 15 file" "16 15 null" "16 15 pipe" \
    "256 5 file" "256 5 null" "256 5 pipe" "256 5 file blank" "256 5 file solid" "1024 3 file" \
    "1024 3 pipe" "16 15 file text 16" "256 5 file text 256"; do
    # shellcheck disable=SC2086
    "$0" $case | awk -v c="$case" '
      /^B / { split($0, f, "adauga "); split(f[2], a, ","); split($0, g, "cat "); split(g[2], b, ",") }
      /^adauga \/ cat/ { r = $5 } /^tr \/ adauga/ { t = $5 } /^adauga.s peak/ { m = $4 " " $5 }
      END { printf "| `%s` | %s (%.1f ms against %.1f ms) | %s | %s |\n", c, r, a[1] * 1e3, b[1] * 1e3, t, m }'
  done
  grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ */processor: /'
  exit 0
fi

size=${1:-256}
rounds=${2:-5}
output=${3:-file}
text=${4:-text}
old=${5:-1}

cmake --workflow --preset bench >/dev/null
adauga=$root/build/bench/adauga
work=$(mktemp -d "${BENCH_DIR:-${TMPDIR:-/tmp}}/adauga-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
printf 'A B\n' > names
case $text in
  text) "$root/build/bench/bench/make_text" "$size" > B ;;
  blank | solid)
    unit=20 && [ "${size%K}" != "$size" ] && unit=10
    bytes=$(( ${size%K} << unit ))
    head -c "$bytes" /dev/zero | tr '\0' "$([ "$text" = blank ] && echo ' ' || echo x)" > B
    ;;
  *) echo "TEXT is text, blank or solid" >&2; exit 2 ;;
esac
"$root/build/bench/bench/make_text" "$old" > OLD

case $output in
  file) show() { "$@" > OUT; } ;;
  null) show() { "$@" > /dev/null; } ;;
  pipe) show() { "$@" | cat > /dev/null; } ;;
  *) echo "OUTPUT is file, null or pipe" >&2; exit 2 ;;
esac
run_adauga() { show "$adauga" < names; }
run_cat() { cat B >> A; show cat A; }
run_tr() { tr -d ' \t\n\v\f\r' < B >> A; show tr -d ' \t\n\v\f\r' < A; }

# Seconds that one run takes, from the old A.
timed() {
  cp OLD A
  rm -f OUT
  # Dirty pages left by the run before would be written back during this one, at random.
  sync
  # Bash's own clock: a `date` in a subshell would add a process start to every time.
  local start=$EPOCHREALTIME
  "$1"
  local end=$EPOCHREALTIME
  awk -v s="$start" -v e="$end" 'BEGIN { printf "%.5f\n", e - s }'
}

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# One untimed run of each fills the page cache and checks the results; adauga's also gives its
# peak memory.
cp OLD A && tr -d ' \t\n\v\f\r' < B >> A && mv A A.tr
cp OLD A && /usr/bin/time -f '%M' -o peak "$adauga" < names > OUT.adauga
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
printf 'B %s of %s, A %s MiB, output to %s, %s rounds, median seconds: adauga %s, cat %s, tr %s\n' \
  "$size" "$text" "$old" "$output" "$rounds" "$a" "$c" "$t"
awk -v a="$a" -v c="$c" -v t="$t" 'BEGIN {
  printf "adauga / cat = %.2f\n", a / c
  printf "tr / adauga = %.1f\n", t / a
}'
awk -v k="$peak" 'BEGIN { printf "adauga'"'"'s peak memory: %.1f MiB (%d KiB)\n", k / 1024, k }'
