#!/usr/bin/env bash
# Runs a test binary on a private X server with a real window manager (openbox), so that the
# input it sends with xdotool goes through a real window system and size hints, frames and
# the manager's closes are real. Without Xvfb the test runs as it is (and skips what needs X);
# without openbox it runs on the bare server.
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
wm_pid=
cleanup() {
  if [ -n "$wm_pid" ]; then
    kill "$wm_pid" 2>/dev/null || true
    wait "$wm_pid" 2>/dev/null || true
  fi
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

# The screen is large unless QUILLOW_X_SCREEN names a size ("1024x600"): a test of how windows
# keep to a small screen runs on one of that size.
screen=${QUILLOW_X_SCREEN:-2400x1600}
if [[ ! $screen =~ ^[0-9]+x[0-9]+$ ]]; then
  echo "QUILLOW_X_SCREEN must be WIDTHxHEIGHT, not \"$screen\"" >&2
  exit 2
fi

# The server picks a free display and writes its number to the descriptor given; runs side
# by side never share one (it takes the first number no other server holds). One that cannot
# start is tried again.
mkfifo "$work/display"
number=
for attempt in 1 2 3; do
  Xvfb -displayfd 3 -screen 0 "${screen}x24" -nolisten tcp -noreset 3>"$work/display" 2>"$work/xvfb.log" &
  xvfb_pid=$!
  if read -r -t 30 number <"$work/display"; then
    break
  fi
  kill "$xvfb_pid" 2>/dev/null || true
  wait "$xvfb_pid" 2>/dev/null || true
  xvfb_pid=
  number=
done
if [ -z "$number" ]; then
  echo "Xvfb did not start:" >&2
  cat "$work/xvfb.log" >&2
  exit 1
fi

export DISPLAY=":$number"
if command -v openbox >/dev/null; then
  # openbox runs its start-up command once it manages the screen; wait for that, not a time.
  mkfifo "$work/wm"
  exec 4<>"$work/wm"   # read-write, so the open does not wait for a writer that may never come
  # With a home of its own: a user's settings change nothing, and managers running side by
  # side share no file.
  mkdir -p "$work/home"
  HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_CACHE_HOME="$work/home/.cache" \
    XDG_DATA_HOME="$work/home/.local/share" \
    openbox --sm-disable --startup "sh -c 'echo up > $work/wm'" >"$work/openbox.log" 2>&1 &
  wm_pid=$!
  if ! read -r -t 30 _ <&4; then
    echo "openbox did not start:" >&2
    cat "$work/openbox.log" >&2
    exit 1
  fi
  exec 4<&-
fi

set +e
QT_QPA_PLATFORM=xcb "$@"
status=$?
set -e
exit "$status"
