#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a bounded time on
# a scratch copy of its seed corpus.
# Usage: scripts/fuzz.sh [SECONDS_PER_TARGET] [TARGET...]
# TARGET is a name such as proxy_list (default: all). With WAYPOST_FUZZ_CORPUS
# set, each target's corpus is kept in $WAYPOST_FUZZ_CORPUS/<name> from run to
# run (scripts/fuzz-long.sh does that). A target's dictionary, when
# fuzz/dict/<name>.dict exists, is used, and so are the options in
# fuzz/options/<name> (a larger -max_len for the readers whose inputs nest or
# repeat: libFuzzer's default of 4096 bytes never nests past their bounds;
# -detect_leaks=0 between inputs for the targets that run scripts, whose
# engine keeps malloc'ed memory that only its own mapped heap points to,
# which the leak checker does not scan: the check at exit still runs).
# Failing inputs are saved in build-fuzz/artifacts/.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-30}"
shift || true
build="$root/build-fuzz"
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DWAYPOST_SANITIZE=ON -DWAYPOST_BUILD_FUZZ=ON -DWAYPOST_BUILD_TESTS=OFF -DWAYPOST_BUILD_DEBUGTOOL=OFF \
  -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link" > /dev/null
if [ "$#" -gt 0 ]; then
  targets=$(printf 'fuzz_%s\n' "$@")
else
  targets=$(ninja -C "$build" -t targets all | sed -n 's/^\(fuzz_[a-z_0-9]*\): .*/\1/p' | sort -u)
fi
# shellcheck disable=SC2086
cmake --build "$build" -j "${WAYPOST_FUZZ_BUILD_JOBS:-$(nproc)}" --target $targets
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
mkdir -p "$build/artifacts"
for target in $targets; do
  name="${target#fuzz_}"
  if [ -n "${WAYPOST_FUZZ_CORPUS:-}" ]; then
    corpus="$WAYPOST_FUZZ_CORPUS/$name"
    mkdir -p "$corpus"
  else
    corpus="$(mktemp -d)"
  fi
  cp -rn "$root/fuzz/corpus/$name/." "$corpus/" 2> /dev/null || true
  dict=()
  [ -f "$root/fuzz/dict/$name.dict" ] && dict=(-dict="$root/fuzz/dict/$name.dict")
  options=()
  [ -f "$root/fuzz/options/$name" ] && read -r -a options < "$root/fuzz/options/$name"
  echo "== fuzz_$name for ${seconds}s"
  log="$(mktemp)"
  status=0
  "$build/fuzz/$target" -artifact_prefix="$build/artifacts/$name-" -max_total_time="$seconds" -timeout=10 \
    -rss_limit_mb=2048 -print_final_stats=1 "${dict[@]}" "${options[@]}" "$corpus" > "$log" 2>&1 || status=$?
  grep -E '^(stat::number_of_executed_units|stat::average_exec_per_sec|Done)' "$log" || true
  if [ "$status" -ne 0 ]; then
    # Show what the fuzzer found, then stop.
    grep -v '^#' "$log" | tail -n 60
  fi
  rm -f "$log"
  [ -n "${WAYPOST_FUZZ_CORPUS:-}" ] || rm -rf "$corpus"
  if [ "$status" -ne 0 ]; then
    echo "fuzz_$name found a problem (exit $status); the input is in $build/artifacts/"
    exit 1
  fi
done
echo "Fuzzing passed."
