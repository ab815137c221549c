#!/usr/bin/env bash
# The main job on a shipped example, end to end: Internet Explorer set to an
# automatic configuration script (examples/ie-pac). The script is served on
# the loopback address, fetched by the command-line host's libcurl callback,
# run in the script engine, and its answer printed; -v shows every step.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
port=8631
bash "$root/scripts/install-deps.sh"
cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DWAYPOST_BUILD_TESTS=OFF > /dev/null
cmake --build "$root/build" --target waypost_cli

# The example's registry names http://127.0.0.1:8631/ie-pac/proxy.pac.
python3 -m http.server --bind 127.0.0.1 "$port" --directory "$root/examples" > /dev/null 2>&1 &
server=$!
trap 'kill "$server" 2> /dev/null; wait "$server" 2> /dev/null || true' EXIT
for _ in $(seq 1 100); do
  if (exec 3<> "/dev/tcp/127.0.0.1/$port") 2> /dev/null; then break; fi
  if ! kill -0 "$server" 2> /dev/null; then
    echo "demo: could not serve the example script on 127.0.0.1:$port (is the port taken?)" >&2
    exit 1
  fi
  sleep 0.1
done

"$root/build/tools/waypost/waypost" -v detect \
  --registry "$root/examples/ie-pac/registry.reg" "http://www.example.com/index.html"
