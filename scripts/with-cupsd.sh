#!/usr/bin/env bash
# with-cupsd.sh COMMAND [ARGS...]: runs COMMAND against a private cupsd.
# Every path of the scheduler sits under one throw-away folder; clients reach it through
# CUPS_SERVER (its local socket). The command may add queues with lpadmin. Also exports
# TULVAR_CUPSD_PID so a test can stop the scheduler and see clients without one.
# Stops cupsd by pid and removes the folder. Exits with the command's status.
set -euo pipefail

work=$(mktemp -d "${TMPDIR:-/tmp}/tulvar-cupsd.XXXXXX")
# Backends run as user lp: they must be able to walk into the folder.
chmod 755 "$work"
mkdir -p "$work/etc/ppd" "$work/spool/tmp" "$work/cache" "$work/log" "$work/run" "$work/state/certs"
spool_group=lp
getent group lp >/dev/null || spool_group=$(id -gn)
chgrp -R "$spool_group" "$work/spool" "$work/cache" "$work/state"
chmod 0770 "$work/spool" && chmod 1770 "$work/spool/tmp"
cupsd_pid=""

cleanup() {
  set +e
  if [ -n "$cupsd_pid" ] && kill -0 "$cupsd_pid" 2>/dev/null; then
    kill "$cupsd_pid" 2>/dev/null
    for _ in $(seq 1 50); do
      kill -0 "$cupsd_pid" 2>/dev/null || break
      sleep 0.05
    done
    kill -9 "$cupsd_pid" 2>/dev/null
  fi
  rm -rf "$work"
}
trap cleanup EXIT

cat >"$work/etc/cupsd.conf" <<CONF
Listen $work/run/cups.sock
LogLevel warn
Browsing No
WebInterface No
DefaultAuthType None
<Location />
  Order allow,deny
  Allow all
</Location>
<Location /admin>
  Order allow,deny
  Allow all
</Location>
<Policy default>
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
CONF

cat >"$work/etc/cups-files.conf" <<CONF
ServerRoot $work/etc
RequestRoot $work/spool
TempDir $work/spool/tmp
CacheDir $work/cache
StateDir $work/state
AccessLog $work/log/access_log
ErrorLog $work/log/error_log
PageLog $work/log/page_log
Group $spool_group
SystemGroup root
CONF

export CUPS_SERVER=$work/run/cups.sock
# lp and lpstat read no personal client.conf that could point elsewhere.
export HOME=$work
unset CUPS_USER PRINTER LPDEST

cupsd -f -c "$work/etc/cupsd.conf" -s "$work/etc/cups-files.conf" &
cupsd_pid=$!
export TULVAR_CUPSD_PID=$cupsd_pid

# Wait (bounded) until the scheduler answers on its socket.
for _ in $(seq 1 100); do
  if lpstat -r 2>/dev/null | grep -q 'is running'; then break; fi
  if ! kill -0 "$cupsd_pid" 2>/dev/null; then break; fi
  sleep 0.05
done
if ! lpstat -r 2>/dev/null | grep -q 'is running'; then
  echo "with-cupsd: the private cupsd did not start" >&2
  cat "$work/log/error_log" >&2 2>/dev/null || true
  exit 1
fi

set +e
"$@"
status=$?
set -e
exit $status
