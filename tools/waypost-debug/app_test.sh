#!/usr/bin/env bash
# waypost-debug opens the Proxy Debug Tool and ends when the dialog is closed
# (Escape). Run under scripts/with-xvfb.sh.
#   app_test.sh WAYPOST_DEBUG
set -euo pipefail
app="$1"
"$app" "http://intranet.example.test/start" &
pid=$!
trap 'kill "$pid" 2> /dev/null || true' EXIT

window="$(timeout 20 xdotool search --sync --name '^Proxy Debug Tool$' | head -n 1)"
if [ -z "$window" ]; then
  echo "FAIL: no Proxy Debug Tool window"
  exit 1
fi
xdotool windowfocus --sync "$window"
xdotool key --window "$window" Escape

# Bounded wait for the program to end.
for _ in $(seq 1 100); do
  if ! kill -0 "$pid" 2> /dev/null; then
    wait "$pid"
    echo "waypost-debug opened and closed"
    exit 0
  fi
  sleep 0.1
done
echo "FAIL: waypost-debug still runs 10 s after its dialog was closed"
exit 1
