#!/usr/bin/env bash
# Runs a test binary on a private X server, so that the input it sends with xdotool goes
# through a real window system. Without Xvfb the test runs as it is (and skips what needs X).
set -euo pipefail

if [ $# -lt 1 ]; then
  echo "usage: $0 test-binary [args...]" >&2
  exit 2
fi
if ! command -v Xvfb >/dev/null; then
  exec "$@"
fi

work=$(mktemp -d)
xvfb_pid=
cleanup() {
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

# The server picks a free display and writes its number to the descriptor given.
mkfifo "$work/display"
Xvfb -displayfd 3 -screen 0 2400x1600x24 -nolisten tcp -noreset 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
if ! read -r -t 20 number <"$work/display"; then
  echo "Xvfb did not start:" >&2
  cat "$work/xvfb.log" >&2
  exit 1
fi

set +e
DISPLAY=":$number" QT_QPA_PLATFORM=xcb "$@"
status=$?
set -e
exit "$status"
