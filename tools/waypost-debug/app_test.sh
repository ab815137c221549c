#!/usr/bin/env bash
# waypost-debug opens the Proxy Debug Tool and ends when the dialog is closed
# (Escape). Run under scripts/with-xvfb.sh.
#   app_test.sh WAYPOST_DEBUG
set -euo pipefail
app="$1"
"$app" "http://intranet.example.test/start" &
pid=$!
trap 'kill "$pid" 2> /dev/null || true' EXIT

# The toolkit may map and replace a window of that name while it starts, so
# a key sent to a window that is already gone is sent again to the one found
# next (bounded: 20 tries, each waiting at most 20 s for a window and 2 s for
# the program to end).
for _ in $(seq 1 20); do
  window="$(timeout 20 xdotool search --sync --name '^Proxy Debug Tool$' | head -n 1 || true)"
  if [ -z "$window" ]; then
    echo "FAIL: no Proxy Debug Tool window"
    exit 1
  fi
  xdotool windowfocus --sync "$window" 2> /dev/null || true
  xdotool key --window "$window" Escape 2> /dev/null || true
  for _ in $(seq 1 20); do
    if ! kill -0 "$pid" 2> /dev/null; then
      wait "$pid"
      echo "waypost-debug opened and closed"
      exit 0
    fi
    sleep 0.1
  done
done
echo "FAIL: waypost-debug still runs after its dialog was closed"
exit 1
