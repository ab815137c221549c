#!/usr/bin/env bash
# scripts/check-format.sh in a throwaway repository: it passes while no
# formatting commit is recorded, passes on formatted changes, and fails, with
# the file named, on a misformatted one changed since the recorded commit.
#   check_format_test.sh SOURCE_ROOT
set -euo pipefail
src="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"
git init -q .
git config user.email test@example.invalid
git config user.name test
mkdir -p scripts waypost/core
cp "$src/.clang-format" .
cp "$src/scripts/check-format.sh" scripts/
printf 'int Twice(int x) { return 2 * x; }\n' > waypost/core/clean.cc
# Misformatted, but from before the formatting commit's time.
printf 'int  Old( int x ){return x;}\n' > waypost/core/old.cc
git add -A && git commit -qm base

expect() {  # expect STATUS PATTERN: the check exits STATUS, its output holds PATTERN
  local status=0 out
  out="$(bash scripts/check-format.sh 2>&1)" || status=$?
  if [ "$status" != "$1" ] || ! grep -q -- "$2" <<< "$out"; then
    echo "FAIL: wanted status $1 and '$2', got $status:"; echo "$out"; exit 1
  fi
}

# Nothing recorded yet: passes, whatever the files look like.
expect 0 "no formatting commit recorded"
printf '# the formatting commit\n\n' > .git-blame-ignore-revs
expect 0 "no formatting commit recorded"

git rev-parse HEAD >> .git-blame-ignore-revs
git add -A && git commit -qm "record the formatting commit"
# Untouched files are not checked (old.cc stays as it is).
expect 0 "0 files changed since"

# A formatted change, committed, passes.
printf 'int Thrice(int x) { return 3 * x; }\n' > waypost/core/new.cc
git add -A && git commit -qm formatted
expect 0 "1 files changed since .*, all formatted"

# A misformatted change fails, committed or not, and names the file.
printf 'int Bad( int x ){\nreturn x;}\n' > waypost/core/bad.cc
expect 1 "+++ waypost/core/bad.cc (formatted)"
git add -A && git commit -qm misformatted
expect 1 "1 of 2 files changed since"
# A BASE given on the command line wins over the recorded one.
out="$(bash scripts/check-format.sh HEAD 2>&1)" || { echo "FAIL: HEAD as BASE: $out"; exit 1; }
grep -q "0 files changed since" <<< "$out" || { echo "FAIL: $out"; exit 1; }
echo "format check: all cases passed"
