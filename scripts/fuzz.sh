#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a bounded time on
# a scratch copy of its seed corpus. Usage: scripts/fuzz.sh [SECONDS_PER_TARGET]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-30}"
build="$root/build-fuzz"
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DWAYPOST_SANITIZE=ON -DWAYPOST_BUILD_FUZZ=ON -DWAYPOST_BUILD_TESTS=OFF -DWAYPOST_BUILD_DEBUGTOOL=OFF \
  -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link" > /dev/null
targets=$(ninja -C "$build" -t targets all | sed -n 's/^\(fuzz_[a-z_0-9]*\): .*/\1/p' | sort -u)
# shellcheck disable=SC2086
cmake --build "$build" -j "$(nproc)" --target $targets
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
for target in "$build"/fuzz/fuzz_*; do
  [ -x "$target" ] || continue
  name="${target##*/fuzz_}"
  corpus="$(mktemp -d)"
  cp -r "$root/fuzz/corpus/$name/." "$corpus/" 2> /dev/null || true
  echo "== fuzz_$name for ${seconds}s"
  log="$(mktemp)"
  status=0
  mkdir -p "$build/artifacts"
  "$target" -artifact_prefix="$build/artifacts/" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 "$corpus" \
    > "$log" 2>&1 || status=$?
  grep -E '^(stat::number_of_executed_units|stat::average_exec_per_sec|Done)' "$log" || true
  if [ "$status" -ne 0 ]; then
    # Show what the fuzzer found, then stop.
    grep -v '^#' "$log" | tail -n 60
  fi
  rm -f "$log"
  rm -rf "$corpus"
  if [ "$status" -ne 0 ]; then
    echo "fuzz_$name found a problem (exit $status)"
    exit 1
  fi
done
echo "Fuzzing passed."
