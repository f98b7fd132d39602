#!/usr/bin/env bash
# Two house rules, checked on the whole tree: every source is formatted as .clang-format says, and
# no function of the program (tests, fuzz targets and benchmarks aside) is past complexity 16, as
# pmccabe counts it, so that a reader takes each one in at once. Fails, naming each that is not.
#
#   tests/house_rules.sh [SOURCE]
set -euo pipefail
source=$(cd "${1:-$(dirname "$0")/..}" && pwd)
cd "$source"
status=0

log=$(mktemp)
trap 'rm -f "$log"' EXIT
sources=$(git ls-files '*.cpp' '*.hpp')
if ! clang-format --dry-run -Werror $sources 2> "$log"; then
  echo "not formatted as .clang-format says (clang-format -i FILE):" >&2
  grep -oE '^[^:]+\.(cpp|hpp)' "$log" | sort -u | sed 's/^/  /' >&2
  status=1
fi

product=$(git ls-files '*.cpp' | grep -vE '^(tests|fuzz|bench)/')
# pmccabe's words on what it cannot parse (macros, mostly) are no failure.
heavy=$(pmccabe $product 2> /dev/null | awk '$1 > 16')
if [ -n "$heavy" ]; then
  echo "functions past complexity 16 (complexity, -, statements, line, lines, place):" >&2
  printf '%s\n' "$heavy" | sed 's/^/  /' >&2
  status=1
fi
exit $status
