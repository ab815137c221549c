#!/usr/bin/env bash
# The main job on the shipped example configuration: build the command-line
# host and ask it which proxy the example user's browser uses.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/install-deps.sh"
cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DWAYPOST_BUILD_TESTS=OFF > /dev/null
cmake --build "$root/build" --target waypost_cli
"$root/build/tools/waypost/waypost" -v detect \
  --registry "$root/examples/ie-manual/registry.reg" "http://www.example.com/index.html"
