#!/usr/bin/env bash
# The shared library exports exactly the symbols listed in the expected file
# (demangled, one per line, sorted). Prints the difference when it does not.
set -euo pipefail
library="$1"
expected="$2"
actual="$(mktemp)"
trap 'rm -f "$actual"' EXIT
nm -D --defined-only "$library" | awk '{ $1 = ""; $2 = ""; sub(/^  /, ""); print }' | c++filt | LC_ALL=C sort -u > "$actual"
if ! diff -u "$expected" "$actual"; then
  echo "exported symbols differ from $expected (- expected, + actual)"
  exit 1
fi
