#!/usr/bin/env bash
# Runs a test binary against a private Secret Service on the current session bus (start
# it under dbus-run-session): a fresh home and runtime folder, no display, and
# gnome-keyring's secrets component with its "login" collection unlocked by a throwaway
# password.
set -euo pipefail

if [ $# -lt 1 ]; then
  echo "usage: dbus-run-session -- $0 test-binary [args...]" >&2
  exit 2
fi
if ! dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
     org.freedesktop.DBus.GetId >/dev/null 2>&1; then
  echo "no session bus: run under dbus-run-session" >&2
  exit 2
fi

work=$(mktemp -d)
keyring_pid=
cleanup() {
  if [ -n "$keyring_pid" ]; then
    kill "$keyring_pid" 2>/dev/null || true
    wait "$keyring_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

export HOME="$work/home"
export XDG_RUNTIME_DIR="$work/runtime"
export XDG_CONFIG_HOME="$HOME/.config" XDG_DATA_HOME="$HOME/.local/share" XDG_CACHE_HOME="$HOME/.cache"
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME"
chmod 700 "$XDG_RUNTIME_DIR"
unset DISPLAY WAYLAND_DISPLAY

printf '%s' "keyring-test-$$" | gnome-keyring-daemon --foreground --unlock --components=secrets \
  >"$work/keyring.log" 2>&1 &
keyring_pid=$!

ready=0
for _ in $(seq 1 300); do   # polls for up to half a minute
  if dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
       org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q 'boolean true'; then
    ready=1
    break
  fi
  sleep 0.1
done
if [ "$ready" != 1 ]; then
  echo "the Secret Service did not come up:" >&2
  cat "$work/keyring.log" >&2
  exit 1
fi

set +e
# The keyring's process, for a test that holds it still (SIGSTOP) as a slow keyring.
QUILLOW_TEST_SECRET_SERVICE=1 QUILLOW_TEST_KEYRING_PID="$keyring_pid" "$@"
status=$?
set -e
exit "$status"
