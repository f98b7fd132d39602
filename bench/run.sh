#!/usr/bin/env bash
# The whole run against its floor, against cat and against tr, alternated round by round.
#
#   bench/run.sh [SIZE] [ROUNDS] [OUTPUT] [TEXT] [OLD]
#                       (default: 256 MiB, 15 rounds, file, text, 1 MiB)
#   bench/run.sh table                              (every row of docs/speed.md's table)
#
# SIZE is in MiB, or in KiB with a K behind it (4K). OUTPUT is where the display goes: file, null
# (/dev/null) or pipe (through `cat > /dev/null`). TEXT is what B holds: text, blank (nothing but
# spaces) or solid (no blank at all). OLD is the size of A's old text, in MiB (or KiB, with K).
# Each round appends the generated file B to a first file A that starts with OLD, and shows A:
# with adauga; with the floor (bench/floor.c: the same bytes moved with no filtering, in four
# ways: on one thread; on two, the second reading back what the first wrote to A; on one thread
# writing each block to A and to OUT from the same buffer; and on two, the first handing its blocks
# to the second from memory), a pipe widened as adauga widens it; with the floor that filters (the
# same program built with FILTERING: the same four ways and system calls, with adauga's own kernel
# between each read and its write); with `cat B >> A; cat A > OUT`; with the same two passes
# through `tr -d`; and with a static program that does nothing (bench/noop.c), the cost of a
# process start alone. BASELINE=path/to/another/adauga adds that build as one more contender, to
# compare two versions side by side. It checks that adauga's files match tr's, then prints the median of the
# per-round ratios (to the floor, the fastest of its ways in that round; and to the way whose
# median is the lowest, which noise does not pull down) and adauga's peak memory. BENCH_DIR
# picks the folder for the data (default: the temporary one). The names come from a file, so
# that each contender's process is started the same way: adauga once, cat twice.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# Peak memory comes from GNU time, which a fresh machine lacks (Debian's `time`).
[ -x /usr/bin/time ] || { echo "bench/run.sh needs /usr/bin/time: apt-get install time" >&2; exit 2; }

if [ "${1:-}" = table ]; then
  echo "| \`bench/run.sh\` | adauga / floor | adauga / fastest way | adauga / filtering floor | adauga / cat | floor / cat | tr / adauga | adauga / no-op | adauga's peak memory |${BASELINE:+ adauga / baseline |}"
  echo "|---|---|---|---|---|---|---|---|---|${BASELINE:+---|}"
  for case in "4K 31 file" "4K 31 file text 4K" "4K 31 null" "4K 31 pipe" \
    "64K 31 file" "64K 31 file text 64K" "64K 31 null" "64K 31 pipe" \
    "1 15 file" "1 15 file text 1" "1 15 null" "1 15 pipe" \
    "4 15 file" "4 15 file text 4" "4 15 null" "4 15 pipe" \
    "16 15 file" "16 15 file text 16" "16 15 null" "16 15 pipe" \
    "256 15 file" "256 15 file text 256" "256 15 null" "256 15 pipe" \
    "256 15 file blank" "256 15 file solid" "1024 5 file" "1024 5 file text 1024" "1024 5 pipe"; do
    # shellcheck disable=SC2086
    "$0" $case | awk -v c="$case" '
      /^adauga \/ floor/ { f = $5 } /^adauga \/ fastest way/ { w = $6 " " $7 } /^adauga \/ cat/ { r = $5 } /^floor \/ cat/ { g = $5 }
      /^adauga \/ filtering floor/ { ff = $6 }
      /^tr \/ adauga/ { t = $5 } /^adauga \/ no-op/ { n = $5 } /^adauga.s peak/ { m = $4 " " $5 }
      /^adauga \/ baseline/ { b = " " $5 " |" }
      END { printf "| `%s` | %s | %s | %s | %s | %s | %s | %s | %s |%s\n", c, f, w, ff, r, g, t, n, m, b }'
  done
  grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ */processor: /'
  exit 0
fi

size=${1:-256}
rounds=${2:-15}
output=${3:-file}
text=${4:-text}
old=${5:-1}

cmake --workflow --preset bench >/dev/null
adauga=$root/build/bench/adauga
floor=$root/build/bench/bench/floor
filtering_floor=$root/build/bench/bench/filtering_floor
noop=$root/build/bench/bench/noop
work=$(mktemp -d "${BENCH_DIR:-${TMPDIR:-/tmp}}/adauga-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
# Each program starts from a copy made the same way: the page cache holds a file as its writer
# wrote it, and a process starts more slowly from what a linker wrote than from a copy.
mkdir bin
cp "$adauga" bin/adauga && adauga=$work/bin/adauga
cp "$floor" bin/floor && floor=$work/bin/floor
cp "$filtering_floor" bin/filtering_floor && filtering_floor=$work/bin/filtering_floor
cp "$noop" bin/noop && noop=$work/bin/noop
if [ -n "${BASELINE:-}" ]; then cp "$BASELINE" bin/baseline && BASELINE=$work/bin/baseline; fi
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
kept_b=$(tr -d ' \t\n\v\f\r' < B | wc -c)
kept_old=$(tr -d ' \t\n\v\f\r' < OLD | wc -c)

case $output in
  file) show() { "$@" > OUT; } ;;
  null) show() { "$@" > /dev/null; } ;;
  pipe) show() { "$@" | cat > /dev/null; } ;;
  *) echo "OUTPUT is file, null or pipe" >&2; exit 2 ;;
esac
run_adauga() { show "$adauga" < names; }
run_baseline() { show "$BASELINE" < names; }
run_sequential() { show "$floor" sequential A B "$kept_b" "$kept_old"; }
run_overlapped() { show "$floor" overlapped A B "$kept_b" "$kept_old"; }
run_together() { show "$floor" together A B "$kept_b" "$kept_old"; }
run_handed() { show "$floor" handed A B "$kept_b" "$kept_old"; }
run_fsequential() { show "$filtering_floor" sequential A B "$kept_b" "$kept_old"; }
run_foverlapped() { show "$filtering_floor" overlapped A B "$kept_b" "$kept_old"; }
run_ftogether() { show "$filtering_floor" together A B "$kept_b" "$kept_old"; }
run_fhanded() { show "$filtering_floor" handed A B "$kept_b" "$kept_old"; }
run_noop() { show "$noop" < names; }
run_cat() { cat B >> A; show cat A; }
run_tr() { tr -d ' \t\n\v\f\r' < B >> A; show tr -d ' \t\n\v\f\r' < A; }
ways="sequential overlapped together handed"
contenders="adauga $ways fsequential foverlapped ftogether fhanded cat tr noop"
[ -n "${BASELINE:-}" ] && contenders="$contenders baseline"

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
  awk -v s="$start" -v e="$end" 'BEGIN { printf "%.6f\n", e - s }'
}

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# One untimed run of each fills the page cache and checks the results; the floor's must move as
# many bytes.
cp OLD A && tr -d ' \t\n\v\f\r' < B >> A && mv A A.tr
cp OLD A && "$adauga" < names > OUT.adauga
cmp A A.tr || { echo "adauga's first file differs from tr's" >&2; exit 1; }
cmp <(tail -c +31 OUT.adauga) <(tr -d ' \t\n\v\f\r' < A.tr) ||
  { echo "adauga's output differs from tr's" >&2; exit 1; }
[ "$(head -c 30 OUT.adauga)" = "Nume fisier 1: Nume fisier 2: " ] || { echo "prompts missing" >&2; exit 1; }
for way in $ways; do
  cp OLD A && "$floor" "$way" A B "$kept_b" "$kept_old" > OUT.floor
  [ "$(stat -c %s A OUT.floor)" = "$(stat -c %s A.tr OUT.adauga)" ] ||
    { echo "the $way floor moves other sizes than adauga" >&2; exit 1; }
done
for way in $ways; do
  cp OLD A && "$filtering_floor" "$way" A B "$kept_b" "$kept_old" > OUT.floor
  cmp -s A A.tr && cmp -s OUT.floor OUT.adauga ||
    { echo "the $way filtering floor's files differ from adauga's" >&2; exit 1; }
done
rm -f A.tr OUT.adauga OUT.floor
# The peak memory of a run into the row's own output: into a file, the display may run beside the
# append, where into /dev/null or a pipe it follows it.
cp OLD A && show /usr/bin/time -f '%M' -o peak "$adauga" < names

for contender in $contenders; do : > "times.$contender"; done
for ((round = 1; round <= rounds; round++)); do
  for contender in $contenders; do
    timed "run_$contender" >> "times.$contender"
  done
done

# The median over the rounds of what one contender took against another in the same round.
ratio() { paste "times.$1" "times.$2" | awk '{ print $1 / $2 }' | median | awk '{ printf "%.2f\n", $1 }'; }
lowest() { awk '{ m = $1; for (i = 2; i <= NF; i++) if ($i < m) m = $i; print m }'; }
paste times.sequential times.overlapped times.together times.handed | lowest > times.floor
paste times.fsequential times.foverlapped times.ftogether times.fhanded | lowest > times.filtering
# The lowest of three noisy times is lower than what any one way takes in a typical round: where
# the ways are about as fast, the floor above comes out faster than the no-op program. The way
# with the lowest median is the floor without that bias.
fastest_way=$(for way in $ways; do
  echo "$(median < "times.$way") $way"; done | sort -g | head -1 | cut -d' ' -f2)
cp "times.$fastest_way" times.way
cpu=$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')
echo "processor: $cpu"
in_units() {  # SIZE: as MiB, or as KiB where it ends in K
  case $1 in *K) echo "${1%K} KiB" ;; *) echo "$1 MiB" ;; esac
}
printf 'B %s of %s, A %s, output to %s, %s rounds, median seconds:' "$(in_units "$size")" "$text" \
  "$(in_units "$old")" "$output" "$rounds"
for contender in $contenders floor filtering; do printf ' %s %s,' "$contender" "$(median < "times.$contender")"; done
echo
echo "adauga / floor = $(ratio adauga floor)"
echo "adauga / fastest way = $(ratio adauga way) ($fastest_way)"
echo "adauga / filtering floor = $(ratio adauga filtering)"
echo "adauga / cat = $(ratio adauga cat)"
echo "floor / cat = $(ratio floor cat)"
echo "sequential floor / cat = $(ratio sequential cat)"
echo "overlapped floor / cat = $(ratio overlapped cat)"
echo "together floor / cat = $(ratio together cat)"
echo "handed floor / cat = $(ratio handed cat)"
echo "tr / adauga = $(ratio tr adauga)"
echo "adauga / no-op = $(ratio adauga noop)"
[ -n "${BASELINE:-}" ] && echo "adauga / baseline = $(ratio adauga baseline)"
awk -v k="$(cat peak)" 'BEGIN { printf "adauga'"'"'s peak memory: %.1f MiB (%d KiB)\n", k / 1024, k }'
