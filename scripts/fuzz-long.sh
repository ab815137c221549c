#!/usr/bin/env bash
# Long fuzzing runs: every target (or the ones named) for SECONDS each
# (default one hour), keeping each target's corpus in build-fuzz/corpus/<name>
# so that the next run starts where this one stopped. Inputs that fail are
# saved in build-fuzz/artifacts/; turn each into a regression test.
# Usage: scripts/fuzz-long.sh [SECONDS_PER_TARGET] [TARGET...]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-3600}"
shift || true
export WAYPOST_FUZZ_CORPUS="${WAYPOST_FUZZ_CORPUS:-$root/build-fuzz/corpus}"
exec bash "$root/scripts/fuzz.sh" "$seconds" "$@"
