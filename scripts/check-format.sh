#!/usr/bin/env bash
# Checks that the C and C++ lines a change touches follow .clang-format; the
# lines it does not touch are left as they are (the tree is formatted once,
# in a commit of its own). Prints the formatting the change needs and exits 1
# when it needs any.
#
#   scripts/check-format.sh            # the commits since the merge base with main
#   scripts/check-format.sh BASE       # the commits since BASE (CI: the branch it merges into)
#   WAYPOST_FORMAT_BASE=BASE scripts/check-format.sh
set -euo pipefail
cd "${WAYPOST_FORMAT_ROOT:-$(dirname "$0")/..}"
if ! git rev-parse --git-dir >/dev/null 2>&1; then
  echo "check-format: not a git checkout; nothing to compare"
  exit 0
fi
base="${1:-${WAYPOST_FORMAT_BASE:-}}"
if [ -z "$base" ]; then
  base="$(git merge-base HEAD main 2>/dev/null || true)"
  if [ -z "$base" ] || [ "$base" = "$(git rev-parse HEAD)" ]; then base="HEAD~1"; fi
fi
out="$(git clang-format --binary clang-format --extensions c,cc,h --diff "$base" HEAD 2>&1)" || true
case "$out" in
  "" | *"no modified files to format"* | *"clang-format did not modify any files"*)
    echo "check-format: the changed lines since $(git rev-parse --short "$base") follow .clang-format"
    exit 0 ;;
esac
printf '%s\n' "$out"
echo "check-format: the changed lines above do not follow .clang-format (run: git clang-format $base)"
exit 1
