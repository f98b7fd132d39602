#!/usr/bin/env bash
# docs/design.md against the tree: every file it names is there, and it names every case file
# (tests/*_test.cpp) and every unit of the run's own parts (app/*.cpp). Fails, naming each.
#
#   tests/design_names.sh [SOURCE]
#
# A file is named in backticks: by its path from the top (`app/append.cpp`, `copy/landing.*`),
# or a case file by its name alone (`dialogue_test.cpp`); a unit of app/ may also be named by its
# name alone (`append`), as the list of floors does.
set -euo pipefail
source=$(cd "${1:-$(dirname "$0")/..}" && pwd)
cd "$source"
design=docs/design.md
status=0

named=$(grep -oE '`[A-Za-z0-9_./*-]+\.(cpp|hpp|sh|txt|cmake|md|\*)`' "$design" | tr -d '`' | sort -u)
for name in $named; do
  case $name in
    */*) path=$name ;;
    *_test.cpp) path=tests/$name ;;
    *) continue ;;
  esac
  # A path with * names the files it matches, of which there must be one at least.
  if ! compgen -G "$path" > /dev/null; then
    echo "$design names $name, which is not there" >&2
    status=1
  fi
done

for file in tests/*_test.cpp; do
  grep -qF "\`$(basename "$file")\`" "$design" || {
    echo "$design does not name $file" >&2
    status=1
  }
done
for file in app/*.cpp; do
  unit=$(basename "$file" .cpp)
  grep -qE "\`(app/)?$unit(\.cpp|\.\*)?\`" "$design" || {
    echo "$design does not name $file" >&2
    status=1
  }
done
exit $status
