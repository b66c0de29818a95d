#!/usr/bin/env bash
# with-keyring.sh COMMAND [ARGS...]: runs COMMAND against a private, unlocked keyring.
# Starts a private D-Bus session bus and gnome-keyring-daemon (secrets component, login
# collection unlocked) with a throw-away HOME and XDG_RUNTIME_DIR, runs the command, then stops
# both daemons by pid and removes the folder. Exits with the command's status.
set -euo pipefail

work=$(mktemp -d "${TMPDIR:-/tmp}/tulvar-keyring.XXXXXX")
chmod 700 "$work"
mkdir -m 700 -p "$work/home" "$work/run"
dbus_pid=""
keyring_pid=""

# Stops one daemon by pid and waits (bounded) until it is gone.
stop() {
  local pid=$1
  [ -n "$pid" ] || return 0
  kill "$pid" 2>/dev/null || return 0
  for _ in $(seq 1 50); do
    kill -0 "$pid" 2>/dev/null || return 0
    sleep 0.05
  done
  kill -9 "$pid" 2>/dev/null || true
}

cleanup() {
  set +e
  stop "$keyring_pid"
  stop "$dbus_pid"
  rm -rf "$work"
}
trap cleanup EXIT

export HOME=$work/home
export XDG_RUNTIME_DIR=$work/run
export XDG_DATA_HOME=$work/home/.local/share
export XDG_CONFIG_HOME=$work/home/.config
export XDG_CACHE_HOME=$work/home/.cache
unset GNOME_KEYRING_CONTROL SSH_AUTH_SOCK

# The bus prints its address on the first line once it listens.
exec {addr_fd}< <(dbus-daemon --session --nofork --nopidfile --print-address=1 2>"$work/dbus.log" & echo "pid:$!"; wait)
read -r line1 <&"$addr_fd"
read -r line2 <&"$addr_fd"
for line in "$line1" "$line2"; do
  case $line in
    pid:*) dbus_pid=${line#pid:} ;;
    *) DBUS_SESSION_BUS_ADDRESS=$line ;;
  esac
done
export DBUS_SESSION_BUS_ADDRESS
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ] || [ -z "$dbus_pid" ]; then
  echo "with-keyring: the private D-Bus session did not start" >&2
  cat "$work/dbus.log" >&2
  exit 1
fi

# --unlock reads the login password from standard input and creates the login collection.
printf 'tulvar-test' | gnome-keyring-daemon --foreground --unlock --components=secrets >"$work/keyring.log" 2>&1 &
keyring_pid=$!

# Wait (bounded) until the Secret Service answers on the bus.
for _ in $(seq 1 100); do
  if dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
       org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q 'boolean true'; then
    break
  fi
  sleep 0.05
done
if ! kill -0 "$keyring_pid" 2>/dev/null; then
  echo "with-keyring: gnome-keyring-daemon did not start" >&2
  cat "$work/keyring.log" >&2
  exit 1
fi

set +e
"$@"
status=$?
set -e
exit $status
