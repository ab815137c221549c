#!/usr/bin/env bash
# Takes the README's picture of the Proxy Debug Tool: waypost-debug on a
# private X server, "Test Now" (the default button, pressed with Return)
# against the test origin on 127.0.0.1, then a capture of the screen.
#   scripts/debugtool-screenshot.sh BUILD_DIR OUTPUT.png
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
if [ -z "${DISPLAY:-}" ] || [ "${1:-}" != "--inside" ]; then
  exec "$root/scripts/with-xvfb.sh" "$0" --inside "$@"
fi
shift
build="$(cd "$1" && pwd)"
output="$2"
work="$(mktemp -d)"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2> /dev/null || true; wait "$pid" 2> /dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# Waits (at most 10 s) until the command succeeds.
wait_for() {
  for _ in $(seq 1 100); do
    if "$@"; then return 0; fi
    sleep 0.1
  done
  echo "debugtool-screenshot: timed out waiting for: $*" >&2
  return 1
}

python3 "$root/waypost/debugtool/testdata/origin_server.py" --announce > "$work/origin.out" &
pids+=($!)
wait_for grep -q '^PORT ' "$work/origin.out"
port="$(awk '/^PORT /{ print $2; exit }' "$work/origin.out")"

QUORIN_INSTALL="$root" "$build/tools/waypost-debug/waypost-debug" "http://127.0.0.1:$port/proxyDebug" &
pids+=($!)
window="$(timeout 10 xdotool search --sync --name '^Proxy Debug Tool$' | head -n 1)"
xdotool windowfocus --sync "$window"
xdotool key --window "$window" Return

# The answer went out; the tool writes its last lines half a second later.
# Capture until two captures in a row are the same.
wait_for grep -q '^ANSWERED /proxyDebug' "$work/origin.out"
previous=""
for _ in $(seq 1 50); do
  sleep 0.2
  /usr/bin/import -window root "$work/shot.png"
  current="$(/usr/bin/convert "$work/shot.png" rgb:- | md5sum)"
  if [ "$current" = "$previous" ]; then break; fi
  previous="$current"
done
# Only the dialog, not the empty screen around it.
eval "$(xdotool getwindowgeometry --shell "$window")"
/usr/bin/convert "$work/shot.png" -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$output"
echo "wrote $output (${WIDTH}x${HEIGHT})"
