#!/usr/bin/env bash
# The program's folders stand on floors, each including only those below it, and so do the units of
# one folder (a header with its sources): fails, naming the loop, where an include runs back up.
#
#   tests/include_floors.sh [SOURCE]
#
# A unit is a path without its extension, so that a header and its source count as one; a
# platform's file (sys/posix/file.cpp) is a unit of its own that includes the interface it
# implements. An include that names no file from the top of the tree is looked for among the
# platform folders, as the build's include path finds it.
set -euo pipefail
source=$(cd "${1:-$(dirname "$0")/..}" && pwd)
cd "$source"

edges=$(mktemp)
trap 'rm -f "$edges" "$edges.folders"' EXIT
unit() { printf '%s\n' "${1%.*}"; }
folder() { case $1 in */*) printf '%s\n' "${1%%/*}" ;; *) printf 'main\n' ;; esac; }

: > "$edges" && : > "$edges.folders"
folders=$(ls -d base sys copy app 2> /dev/null || true)
for file in main.cpp $(find $folders -name '*.cpp' -o -name '*.hpp' | sort); do
  { grep -oE '^#include "[^"]+"' "$file" || true; } | sed -E 's/^#include "(.*)"$/\1/' | while read -r named; do
    for target in "$named" sys/posix/"$named" sys/windows/"$named"; do
      [ -f "$target" ] || continue
      [ "$(unit "$file")" = "$(unit "$target")" ] || echo "$(unit "$file") $(unit "$target")" >> "$edges"
      from=$(folder "$file") to=$(folder "$target")
      [ "$from" = "$to" ] || echo "$from $to" >> "$edges.folders"
      if [ "$target" = "$named" ]; then break; fi
    done
  done
done

status=0
for graph in "$edges.folders" "$edges"; do
  if ! sort -u "$graph" | tsort > /dev/null 2> "$graph.loop"; then
    echo "an include runs back up, in a loop of $([ "$graph" = "$edges" ] && echo units || echo folders):"
    grep -v 'input contains a loop' "$graph.loop" | sed 's/^tsort: /  /'
    status=1
  fi
  rm -f "$graph.loop"
done
[ "$status" -ne 0 ] || echo "the folders, and the units in each, include only what stands below them"
exit "$status"
