#!/usr/bin/env bash
# Runs a command under a private Xvfb server (a free display is picked by the server itself).
# With --dbus the command also gets a private D-Bus session and the accessibility bus.
set -euo pipefail
use_dbus=0
if [ "${1:-}" = "--dbus" ]; then use_dbus=1; shift; fi

fifo_dir=$(mktemp -d)
trap 'rm -rf "$fifo_dir"' EXIT
mkfifo "$fifo_dir/fd"
Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp -noreset 3>"$fifo_dir/fd" 2>"$fifo_dir/xvfb.log" &
xvfb_pid=$!
read -r display <"$fifo_dir/fd" || { cat "$fifo_dir/xvfb.log" >&2; exit 1; }
cleanup() {
  kill "$xvfb_pid" 2>/dev/null || true
  wait "$xvfb_pid" 2>/dev/null || true
  rm -rf "$fifo_dir"
}
trap cleanup EXIT
export DISPLAY=":$display"
export GDK_BACKEND=x11
# A fixed theme and no settings daemon, so every run looks the same.
export GTK_THEME="${GTK_THEME:-Adwaita}"
export NO_AT_BRIDGE="${NO_AT_BRIDGE:-1}"
status=0
if [ "$use_dbus" = 1 ]; then
  unset NO_AT_BRIDGE
  export GTK_MODULES="${GTK_MODULES:-gail:atk-bridge}"
  dbus-run-session -- "$@" || status=$?
else
  "$@" || status=$?
fi
exit "$status"
