#!/usr/bin/env bash
# Runs a command under a private Xvfb server (a free display is picked by the server itself)
# and a private D-Bus session bus.
#
#   with-display.sh [--dbus] COMMAND...
#
# The bus can start no service but the accessibility bus, so nothing the toolkit reaches for
# (a document portal, a settings daemon, volume monitors) is ever activated, and settings live
# in memory. With --dbus the command also gets the accessibility bridge: the accessibility bus
# starts on the first request. The server, the bus and everything they or the command start run
# in one process group of their own, which is ended when the command ends (or this script is
# stopped), so no process outlives the run and holds on to the caller's output. The server's
# and the bus's own output go to a log that is shown only when the server cannot start. The
# command's standard input is /dev/null, and a GLib critical ends it (G_DEBUG=fatal-criticals).
set -euo pipefail
accessibility=0
if [ "${1:-}" = "--dbus" ]; then accessibility=1; shift; fi
[ "$#" -gt 0 ] || { echo "usage: $0 [--dbus] COMMAND..." >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/quenbrell-session.XXXXXX")
session_pid=
# Whether a process of the session still runs. One that has ended but is not yet reaped (a
# zombie) does not count: the server and the bus are reaped by init, as the session's shell
# has ended before them, and init may take a second or two for that.
session_runs() {
  kill -0 -- "-$session_pid" 2>/dev/null || return 1
  local stat fields
  for stat in /proc/[0-9]*/stat; do
    read -r fields 2>/dev/null <"$stat" || continue
    fields=${fields##*) } # state ppid pgrp ..., after the command name (which may hold spaces)
    read -r -a fields <<<"$fields"
    [ "${fields[2]}" = "$session_pid" ] && [ "${fields[0]}" != Z ] && return 0
  done
  return 1
}
cleanup() {
  local status=$?
  if [ -n "$session_pid" ]; then
    # Ask every process of the session to go, give them 5 s, then make sure.
    kill -TERM -- "-$session_pid" 2>/dev/null || true
    local now=${EPOCHREALTIME//[!0-9]/}
    local until=$((now + 5000000))
    while session_runs && [ "$now" -lt "$until" ]; do
      sleep 0.1
      now=${EPOCHREALTIME//[!0-9]/}
    done
    kill -KILL -- "-$session_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
  exit "$status"
}
trap cleanup EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

# The accessibility bus launcher is the one service the bus may start (its own bus has the
# registry); its service file is the system's own.
mkdir "$work/services"
if [ "$accessibility" = 1 ]; then
  found=
  IFS=: read -r -a data_dirs <<<"${XDG_DATA_DIRS:-/usr/local/share:/usr/share}"
  for dir in "${data_dirs[@]}" /usr/share; do
    if [ -f "$dir/dbus-1/services/org.a11y.Bus.service" ]; then
      cp "$dir/dbus-1/services/org.a11y.Bus.service" "$work/services/"
      found=1
      break
    fi
  done
  [ -n "$found" ] || { echo "$0: no org.a11y.Bus.service (at-spi2-core)" >&2; exit 1; }
fi
cat >"$work/bus.conf" <<EOF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <keep_umask/>
  <listen>unix:dir=$work</listen>
  <auth>EXTERNAL</auth>
  <servicedir>$work/services</servicedir>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
EOF

# The whole session, run as one background job: with job control on, the job gets a process
# group of its own, and what it starts stays in that group.
session() {
  trap - EXIT HUP INT TERM
  mkfifo "$work/display" "$work/bus"
  Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp -noreset \
    3>"$work/display" >"$work/xvfb.log" 2>&1 &
  local display
  read -r display <"$work/display" || { cat "$work/xvfb.log" >&2; return 1; }

  export DISPLAY=":$display"
  # Sockets the session makes (the accessibility bus's among them) stay in its own folder.
  mkdir -m 700 "$work/runtime"
  export XDG_RUNTIME_DIR="$work/runtime"
  export GDK_BACKEND=x11
  export GTK_USE_PORTAL=0
  export GSETTINGS_BACKEND=memory
  # A fixed theme and no settings daemon, so every run looks the same.
  export GTK_THEME="${GTK_THEME:-Adwaita}"
  if [ "$accessibility" = 1 ]; then
    unset NO_AT_BRIDGE
    export GTK_MODULES="${GTK_MODULES:-gail:atk-bridge}"
  else
    export NO_AT_BRIDGE="${NO_AT_BRIDGE:-1}"
  fi
  # The bus hands this environment on to the services it starts.
  dbus-daemon --config-file="$work/bus.conf" --nofork --nopidfile --print-address=3 \
    3>"$work/bus" >"$work/bus.log" 2>&1 &
  local address
  read -r address <"$work/bus" || { cat "$work/bus.log" >&2; return 1; }
  export DBUS_SESSION_BUS_ADDRESS="$address"
  # A critical in the command (GLib's and the toolkit's checks of their callers) ends it, so
  # no test passes with one. The server, the bus and what the bus starts were started without.
  export G_DEBUG="${G_DEBUG:+$G_DEBUG,}fatal-criticals"
  "$@" </dev/null
}

set -m
session "$@" &
session_pid=$!
set +m
status=0
wait "$session_pid" || status=$?
exit "$status"
