#!/usr/bin/env bash
# Fails each system call that a normal run makes after its first prompt, one at a time and with
# each of EIO, ENOSPC and EINTR (and, for writes, a second failure in the cut back), and checks
# every run against what the program promises: exit 0 with the exact result; or exit 1 with only
# documented lines on standard error, and the first file exactly as it was, or exactly complete,
# or the line that says it could not be restored. Standard output, a file, then holds the start of
# what a display of the first file as it ended gives: nothing of an undone append stays on it,
# unless the line that says so is there.
#
#   tests/fault_sweep.sh PROGRAM [small|large] [--make-list]
#
# With `large`, both files are as large as the size from which the first file's old part is shown
# on a thread of its own while the append runs (display_beside_from in app/display_plan.hpp). The cases, a call and the index of its invocation a line, come
# from tests/fault_cases_SIZE.txt, so that every run of a build tries the same ones; --make-list
# prints them anew from a normal run, for when the program's calls change. A case whose call the
# run did not reach (its count follows thread timing) is counted apart from those that passed.
set -u
program=$1
size=${2:-small}
make_list=${3:-}
source=$(cd "$(dirname "$0")/.." && pwd)
cases=$source/tests/fault_cases_$size.txt
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

beside=$(sed -nE 's/.*display_beside_from = ([^;]+);.*/\1/p' "$source/app/display_plan.hpp")
bytes=300000 && [ "$size" = large ] && bytes=$((beside))
awk -v bytes="$bytes" 'BEGIN {
  for (i = 0; n < bytes; i++) { w = sprintf("cuvant%d \t%s", i, i % 9 ? "" : "\r\n"); printf "%s", w; n += length(w) } }' > b.txt
if [ "$size" = large ]; then
  awk -v bytes="$bytes" 'BEGIN { for (i = 0; n < bytes; i++) { w = sprintf("vechi%d \n", i); printf "%s", w; n += length(w) } }' > old
else
  printf 'vechi\n' > old
fi
{ cat old; tr -d ' \t\n\v\f\r' < b.txt; } > expected_a
{ printf 'Nume fisier 1: Nume fisier 2: '; tr -d ' \t\n\v\f\r' < expected_a; } > expected_out
{ printf 'Nume fisier 1: Nume fisier 2: '; tr -d ' \t\n\v\f\r' < old; } > expected_undone_out
printf 'a.txt b.txt\n' > in

documented='^adauga: (lipseste numele fisierului [12]|eroare la citirea de la intrarea standard: .+|numele fisierului [12] este prea lung|nu pot deschide "a.txt" pentru (adaugare|citire): .+|nu pot deschide "b.txt" pentru citire: .+|eroare la citirea din "[ab].txt": .+|eroare la scrierea in "a.txt": .+|eroare la scrierea la iesirea standard: .+|adaugarea in "a.txt" a fost anulata|nu pot readuce "a.txt" la lungimea dinainte: .+|nu pot retrage de la iesirea standard ce am afisat din adaugare: .+|ce am afisat din "a.txt" poate sa nu se potriveasca cu fisierul: .+|adaugarea in "a.txt" s-a facut; afisarea a esuat|eroare neprevazuta.*)$'

# Runs the program in a fresh folder under strace with the given injections.
run() {
  rm -rf run && mkdir run && cp old run/a.txt && cp b.txt run/
  (cd run && strace -f -qq -o ../trace "$@" "$program" < ../in > ../out 2> ../err)
  status=$?
}

# "failed" where the first close of the descriptor that the first file was opened on for
# appending was an injected failure. EINTR is none: the descriptor is closed all the same on Linux,
# and the program takes it so.
first_close_of_the_first_file() {
  awk '/openat\(AT_FDCWD, "(a\.txt|\/proc\/self\/fd\/[0-9]+)", [^)]*O_APPEND/ && fd == "" { fd = $NF; next }
    fd != "" && $0 ~ "close\\(" fd "\\)" {
      print ($0 ~ /INJECTED/ && $0 !~ /EINTR/) ? "failed" : "kept"; exit }' trace
}

# Whether standard output is the start of file $1.
output_begins() { cmp -s out <(head -c "$(stat -c %s out)" "$1"); }

passed=0
failed=0
check() {
  local what=$1 problem=""
  if [ "$status" -eq 0 ]; then
    cmp -s run/a.txt expected_a || problem="exit 0 but the first file is not complete"
    # What only the close of the first file's own descriptor reports may have lost some of the
    # append: the run must say so, however whole the file looks.
    [ "$(first_close_of_the_first_file)" = failed ] &&
      problem="exit 0 but the close of the first file failed"
    cmp -s out expected_out || problem="exit 0 but the output differs"
    [ -s err ] && problem="exit 0 but standard error says: $(head -c 300 err)"
  elif [ "$status" -eq 1 ]; then
    if grep -qvE "$documented" err; then
      problem="an undocumented line: $(grep -vE "$documented" err | head -1)"
    elif grep -q 's-a facut; afisarea a esuat$' err && ! cmp -s run/a.txt expected_a; then
      problem="says the append was made, but the first file does not hold it whole"
    elif cmp -s run/a.txt expected_a && ! grep -qE 's-a facut; afisarea a esuat$|^adauga: nu pot readuce' err &&
      ! grep -qE '^[0-9]+ +write\(2, .*\(INJECTED\)' trace; then
      # Unless the line was said, and its write to standard error was the one that failed.
      problem="the append is whole, but nothing says that it was made"
    elif ! cmp -s run/a.txt old && ! cmp -s run/a.txt expected_a &&
      ! grep -q '^adauga: nu pot readuce' err; then
      problem="the first file holds part of the append ($(stat -c %s run/a.txt) bytes), unsaid"
    elif grep -q '^adauga: eroare la scrierea in "a.txt"' err && ! cmp -s run/a.txt old &&
      ! grep -q '^adauga: nu pot readuce' err; then
      problem="a write error on the first file, and the append kept"
    elif grep -qE '^adauga: (nu pot retrage|ce am afisat din)' err; then
      :
    elif cmp -s run/a.txt old && ! output_begins expected_undone_out; then
      problem="the append is undone, but standard output holds more than the old part"
    elif cmp -s run/a.txt expected_a && ! output_begins expected_out; then
      problem="standard output is not the start of the display"
    fi
  else
    problem="exit status $status: $(head -c 300 err)"
  fi
  if [ -n "$problem" ]; then
    echo "FAILED $what: $problem"
    failed=$((failed + 1))
  else
    passed=$((passed + 1))
  fi
}

# A normal run says which calls come after the first prompt, and how many of each came before.
run
check "the normal run"
# Every write into the first file but the last ends on a 64 KiB boundary of the file.
cut_problem=$(awk -v start="$(stat -c %s old)" '
  /openat\(AT_FDCWD, "(a\.txt|\/proc\/self\/fd\/[0-9]+)", [^)]*O_APPEND/ && fd == "" { fd = $NF }
  fd == "" { next }
  $0 ~ "close\\(" fd "\\)" { fd = "done" }
  $0 ~ "write\\(" fd ", " {
    if ($0 ~ /<unfinished \.\.\.>$/) { pending[$1] = 1; next }
    ends[++writes] = $NF
  }
  /<\.\.\. write resumed>/ && pending[$1] { delete pending[$1]; ends[++writes] = $NF }
  END {
    if (writes < 2) { print "only " writes " writes into the first file"; exit }
    at = start
    for (i = 1; i < writes; i++) {
      at += ends[i]
      if (at % 65536 != 0) { print "write " i " ends at " at; exit }
    }
  }' trace)
if [ -n "$cut_problem" ]; then
  echo "FAILED the normal run's writes into the first file: $cut_problem"
  failed=$((failed + 1))
fi
first=$(grep -n 'write(1, "Nume fisier 1' trace | head -1 | cut -d: -f1)
if [ -z "$first" ]; then
  echo "FAILED: the normal run wrote no prompt"
  exit 1
fi
calls() { sed -E 's/^[0-9]+ +//; s/\(.*//' | grep -E '^[a-z_0-9]+$'; }
if [ "$make_list" = --make-list ]; then
  [ "$failed" -eq 0 ] || exit 1
  # strace counts each thread's calls apart, and fails the Nth of every thread that makes as
  # many: the cases are each thread's calls after the first prompt, by their index in it, but
  # none whose index another thread reached before the first prompt.
  # brk reports a failure by the break it returns, never by an error code: failing it with one
  # only confuses the C library's memory allocator. A futex is a wait or a wake between threads
  # that the thread library makes, and an EINTR injected into a wake, which no kernel gives,
  # makes the C library abort; the counts of futex and poll follow the threads' timing.
  awk -v first="$first" '
    { line = $0; pid = $1; sub(/^[0-9]+ +/, "", line); call = line; sub(/\(.*/, "", call) }
    call !~ /^[a-z_0-9]+$/ { next }
    { seen[pid, call]++; which = call " " seen[pid, call] }
    NR < first { early[which] = 1; next }
    call !~ /^(exit_group|brk|futex|poll)$/ { cases[which] = 1 }
    END { for (c in cases) if (!(c in early)) print c }' trace | sort -k1,1 -k2,2n
  exit 0
fi

unreached=0
while read -r call n; do
  for error in EIO ENOSPC EINTR; do
    run -e inject="$call":error="$error":when="$n"
    grep -q 'INJECTED' trace || unreached=$((unreached + 1))
    check "$call #$n failing with $error"
  done
  if [ "$call" = write ]; then
    run -e inject=write:error=ENOSPC:when="$n" -e inject=ftruncate:error=EIO
    check "write #$n failing, and the cut back too"
  fi
done < "$cases"

echo "fault sweep of $(wc -l < "$cases") calls, $unreached runs that did not reach theirs"
echo "fault sweep: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
