#!/usr/bin/env bash
# The whole test suite: a normal build, an AddressSanitizer +
# UndefinedBehaviorSanitizer build, a GCC Release (-O3) build and a Clang
# build, each built with warnings as errors and tested, then the packaging
# check (install, then build a small host against the installed package with
# pkg-config and with find_package), then a short run of every fuzz target.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
jobs="$(nproc)"

# The suite runs where only loopback exists, so that a test that reaches
# outside the machine fails instead of sending anything. Root makes the
# namespace itself (squid and tinyproxy cannot setgid as the mapped root of a
# user namespace); a suite already in one (no interface but lo) goes on.
only_loopback() { [ "$(awk -F: 'NR > 2 { gsub(/ /, "", $1); print $1 }' /proc/net/dev)" = lo ]; }
if ! only_loopback; then
  if [ "$(id -u)" = 0 ] && unshare --net true 2> /dev/null; then
    exec unshare --net sh -c 'ip link set lo up && exec bash "$0" "$@"' "$0" "$@"
  fi
  echo "test.sh: cannot make a network namespace here (needs root and unshare);" \
    "running in the machine's network: a test that reaches outside will not fail" >&2
else
  echo "test.sh: in a network namespace with loopback only"
fi

# Formatting first: cheap, and a misformatted change fails before any build.
bash "$root/scripts/check-format.sh"

run_suite() {
  local dir="$1"; shift
  cmake -S "$root" -B "$dir" -G Ninja "$@"
  cmake --build "$dir" -j "$jobs"
  (cd "$dir" && ctest --output-on-failure -j "$jobs")
}

# intercept_tls_get_addr=0: GCC 12's leak checker can misread a dynamic
# thread-local block of a library opened with dlopen (the engine module,
# libmozjs, libcurl) as an older glibc's, depending on where the block sits
# in its page, and then crashes scanning it at exit: a passing process ends
# in SIGABRT on one machine and not on another.
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1:intercept_tls_get_addr=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export LSAN_OPTIONS="suppressions=$root/scripts/lsan.supp"

run_suite "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DWAYPOST_WERROR=ON
run_suite "$root/build-asan" -DCMAKE_BUILD_TYPE=Debug -DWAYPOST_SANITIZE=ON -DWAYPOST_WERROR=ON
# The optimiser finds warnings the default build does not.
run_suite "$root/build-release" -DCMAKE_BUILD_TYPE=Release -DWAYPOST_WERROR=ON
# The other compiler: its own warnings, and the engine's reports as Clang
# builds see them.
CC=clang CXX=clang++ run_suite "$root/build-clang" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DWAYPOST_WERROR=ON

bash "$root/scripts/check-package.sh" "$root/build"
# The Debian packages: built, installed (into the system only where CI says so), run, removed.
bash "$root/scripts/check-deb.sh" "$root/build-deb"
# Every fuzz target for a short, bounded time (scripts/fuzz.sh SECONDS runs them longer).
bash "$root/scripts/fuzz.sh" "${WAYPOST_FUZZ_SECONDS:-15}"
echo "All tests passed."
