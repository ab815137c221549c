#!/usr/bin/env bash
# Checks that the C and C++ files changed since BASE are formatted as
# .clang-format says. BASE defaults to the formatting commit, the last commit
# listed in .git-blame-ignore-revs; until one is listed the tree was never
# formatted as a whole, and the check passes and says so. Whole files are
# checked: a file changed after the formatting commit must be clean.
#
#   scripts/check-format.sh [BASE]
#   WAYPOST_FORMAT_BASE=BASE scripts/check-format.sh
#
# CLANG_FORMAT names the binary (default clang-format); the tree is formatted
# with Debian 12's clang-format 14, and other versions break lines
# differently.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
clang_format="${CLANG_FORMAT:-clang-format}"

# Our own C and C++ sources; the same list the formatting commit formats.
paths=(waypost tools bench fuzz tests examples scripts)
patterns=()
for p in "${paths[@]}"; do patterns+=("$p/*.c" "$p/*.cc" "$p/*.h"); done

if ! git rev-parse --git-dir > /dev/null 2>&1; then
  echo "check-format: not a git checkout; nothing to compare with, not checked"
  exit 0
fi

base="${1:-${WAYPOST_FORMAT_BASE:-}}"
if [ -z "$base" ]; then
  if [ -f .git-blame-ignore-revs ]; then
    base="$(sed -e 's/#.*//' -e 's/[[:space:]]//g' .git-blame-ignore-revs | grep -v '^$' | tail -n 1 || true)"
  fi
  if [ -z "$base" ]; then
    echo "check-format: no formatting commit recorded in .git-blame-ignore-revs yet; nothing checked"
    exit 0
  fi
fi
if ! git rev-parse --verify --quiet "$base^{commit}" > /dev/null; then
  echo "check-format: $base is not a commit of this checkout (a shallow clone?)" >&2
  exit 1
fi
if ! command -v "$clang_format" > /dev/null; then
  echo "check-format: $clang_format not found (Debian: apt-get install clang-format)" >&2
  exit 1
fi
version="$("$clang_format" --version)"
case "$version" in
  *"version 14."*) ;;
  *) echo "check-format: warning: the tree is formatted with clang-format 14; this is: $version" >&2 ;;
esac

# Changed since BASE, committed or not, and new files not yet added.
mapfile -d '' files < <(
  {
    git diff -z --name-only --diff-filter=ACMR "$base" -- "${patterns[@]}"
    git ls-files -z --others --exclude-standard -- "${patterns[@]}"
  } | sort -zu)

bad=0
for f in "${files[@]}"; do
  [ -f "$f" ] || continue
  if ! "$clang_format" --style=file "$f" | diff -u --label "$f" --label "$f (formatted)" "$f" -; then
    bad=$((bad + 1))
  fi
done
if [ "$bad" -gt 0 ]; then
  echo "check-format: $bad of ${#files[@]} files changed since ${base:0:12} are not formatted;" \
    "run: $clang_format -i --style=file FILE" >&2
  exit 1
fi
echo "check-format: ${#files[@]} files changed since ${base:0:12}, all formatted"
