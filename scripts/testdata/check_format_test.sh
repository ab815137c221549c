#!/usr/bin/env bash
# check-format.sh in a small repository of its own: a change that follows
# .clang-format passes, an unformatted line fails and is named, and lines the
# change does not touch are never checked.
set -euo pipefail
script="$1/scripts/check-format.sh"
repo="$(mktemp -d)"
trap 'rm -rf "$repo"' EXIT
cd "$repo"
git init -q -b main .
git config user.email test@example.invalid
git config user.name test
cp "$1/.clang-format" .
printf 'int  untouched( int a ){return a;}\n' > old.cc
git add . && git commit -qm base
git checkout -qb change
printf 'int  untouched( int a ){return a;}\nint Added(int a) { return a + 1; }\n' > old.cc
git commit -qam formatted
WAYPOST_FORMAT_ROOT="$repo" bash "$script" >/dev/null || { echo "a formatted change failed"; exit 1; }
printf 'int Bad( int a ){return a;}\n' > new.cc
git add new.cc && git commit -qm unformatted
if out="$(WAYPOST_FORMAT_ROOT="$repo" bash "$script" 2>&1)"; then echo "an unformatted change passed"; exit 1; fi
case "$out" in *new.cc*) ;; *) echo "the failure does not name new.cc: $out"; exit 1 ;; esac
case "$out" in *old.cc*) echo "an untouched line was checked: $out"; exit 1 ;; esac
echo "check-format catches the unformatted change and only it"
