#!/usr/bin/env bash
# The wide kernels leave the vector registers' upper halves clear before any legacy-SSE code runs:
# in the compiled kernels, every call or jump from an AVX kernel into the SSSE3 one comes after a
# vzeroupper in that kernel, so that the SSE code that follows, theirs and the caller's, pays
# nothing for halves an AVX instruction left set. Fails, naming the kernel.
#
#   tests/upper_halves.sh OBJECT...   (the objects of the program's library; drop_blanks's is read)
set -euo pipefail
object=
# CMake may hand the objects over as one list, separated by semicolons.
for candidate in $(printf '%s\n' "$@" | tr ';' '\n'); do
  case $candidate in */drop_blanks.cpp.o) object=$candidate ;; esac
done
[ -n "$object" ] || { echo "no drop_blanks.cpp.o among the objects" >&2; exit 1; }
status=0
listing=$(objdump -d --no-show-raw-insn "$object")
for kernel in avx2; do
  body=$(printf '%s\n' "$listing" | awk -v k="drop_blanks_$kernel" '$0 ~ "<.*" k "E.*>:$" { f = 1; next } f && /^$/ { exit } f')
  [ -n "$body" ] || { echo "no drop_blanks_$kernel in $object" >&2; status=1; continue; }
  # Each call or jump into the SSSE3 kernel, and whether a vzeroupper came before it.
  if ! printf '%s\n' "$body" | awk '/vzeroupper/ { clear = 1 } /(call|jmp).*drop_blanks_ssse3/ { if (!clear) bad = 1 } END { exit bad }'; then
    echo "drop_blanks_$kernel goes into the SSSE3 kernel with the upper halves set" >&2
    status=1
  fi
  printf '%s\n' "$body" | grep -q 'drop_blanks_ssse3' ||
    { echo "drop_blanks_$kernel no longer calls the SSSE3 kernel: look at its tail again" >&2; status=1; }
done
exit $status
