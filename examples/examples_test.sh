#!/usr/bin/env bash
# Runs every example command that the README lists ("    $ waypost detect ...")
# from the source tree's root, with the given waypost first on PATH, and
# checks that it prints the answer listed on the line below it. The scripts
# of the automatic-configuration examples are served on 127.0.0.1:8631, as
# the README tells its reader to do.
#
# usage: examples_test.sh WAYPOST_BINARY SOURCE_ROOT
set -euo pipefail
waypost_bin="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
root="$(cd "$2" && pwd)"
port=8631
scratch="$(mktemp -d "${TMPDIR:-/tmp}/waypost-examples.XXXXXX")"
server_pid=""
cleanup() {
  if [[ -n "$server_pid" ]]; then
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
  fi
  rm -rf "$scratch"
}
trap cleanup EXIT

# The port is fixed by the examples: runs of this test from several build
# trees take turns.
exec 9>"${TMPDIR:-/tmp}/waypost-examples-$port.lock"
flock -w 600 9

python3 -m http.server --bind 127.0.0.1 "$port" --directory "$root/examples" >"$scratch/server.log" 2>&1 &
server_pid=$!
for _ in $(seq 1 100); do
  if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then break; fi
  if ! kill -0 "$server_pid" 2>/dev/null; then
    echo "the example server did not start:" >&2
    cat "$scratch/server.log" >&2
    exit 1
  fi
  sleep 0.1
done

# A clean environment: only what the README lines set themselves counts. The
# empty home keeps a Wine prefix or Mozilla profile of the machine out.
mkdir -p "$scratch/home"
keep=()
# LD_LIBRARY_PATH: a package unpacked into a scratch root runs this test too.
for name in ASAN_OPTIONS UBSAN_OPTIONS LSAN_OPTIONS LD_LIBRARY_PATH; do
  if [[ -n "${!name:-}" ]]; then keep+=("$name=${!name}"); fi
done
run_example() {
  (cd "$root" && env -i PATH="$(dirname "$waypost_bin"):/usr/bin:/bin" HOME="$scratch/home" \
    TMPDIR="$scratch" "${keep[@]}" bash -c "$1" 2>"$scratch/stderr")
}

failures=0
count=0
command=""
while IFS= read -r line; do
  if [[ -n "$command" ]]; then
    expected="${line#    }"
    count=$((count + 1))
    actual="$(run_example "$command" || true)"
    if [[ "$actual" == "$expected" ]]; then
      echo "ok: $command"
    else
      echo "FAILED: $command" >&2
      echo "  expected: $expected" >&2
      echo "  actual:   $actual" >&2
      sed 's/^/  stderr: /' "$scratch/stderr" >&2
      failures=$((failures + 1))
    fi
    command=""
  elif [[ "$line" == "    \$ "*"waypost "* ]]; then
    command="${line#    \$ }"
  fi
done <"$root/README.md"

if [[ $count -eq 0 ]]; then
  echo "no example commands found in README.md" >&2
  exit 1
fi
echo "$count example commands, $failures failed"
[[ $failures -eq 0 ]]
