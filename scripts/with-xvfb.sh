#!/usr/bin/env bash
# Runs a command on a private X server: starts Xvfb on a free display (Xvfb
# picks it and reports it through -displayfd, so parallel runs never
# collide), runs the command with DISPLAY set, then stops the server.
#   scripts/with-xvfb.sh COMMAND [ARGS...]
set -euo pipefail
work="$(mktemp -d)"
xvfb_pid=""
cleanup() {
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2> /dev/null || true
    wait "$xvfb_pid" 2> /dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 143' INT TERM HUP

Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3> "$work/display" 2> "$work/xvfb.log" &
xvfb_pid=$!
# Bounded wait for the display number (written once the server accepts).
for _ in $(seq 1 200); do
  if [ -s "$work/display" ]; then break; fi
  if ! kill -0 "$xvfb_pid" 2> /dev/null; then cat "$work/xvfb.log" >&2; exit 1; fi
  sleep 0.05
done
if [ ! -s "$work/display" ]; then
  echo "with-xvfb: Xvfb did not start within 10 s" >&2
  cat "$work/xvfb.log" >&2
  exit 1
fi
export DISPLAY=":$(head -n 1 "$work/display")"
export GDK_BACKEND=x11
export NO_AT_BRIDGE=1
unset WAYLAND_DISPLAY
"$@"
