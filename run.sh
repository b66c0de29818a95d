#!/usr/bin/env bash
# Sets up what is missing, builds, starts the stand-in ERP server with the demo data on
# 127.0.0.1 and opens the desktop window. Without a display, serves the same client to a
# browser from the stand-in server instead.
set -euo pipefail
cd "$(dirname "$0")"

PORT=${TULVAR_PORT:-8787}
# The desktop window's client reaches the server through this installation setting; in a
# browser the client uses the API of the address that served it.
export TULVAR_API_BASE_URL=${TULVAR_API_BASE_URL:-http://127.0.0.1:$PORT/api}

./scripts/install-deps.sh
./scripts/build.sh

server_pid=""
cleanup() { [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null || true; }
trap cleanup EXIT INT TERM

if [ -x build/bin/tulvar-server ]; then
  data=${TULVAR_SERVER_DATA:-$PWD/build/run/server-data}
  mkdir -p "$data"
  log=$PWD/build/run/server.log
  build/bin/tulvar-server --port "$PORT" --data-dir "$data" --seed demo --static client/dist >"$log" 2>&1 &
  server_pid=$!
  for _ in $(seq 1 100); do
    grep -q 'Listening on' "$log" 2>/dev/null && break
    kill -0 "$server_pid" 2>/dev/null || { cat "$log"; echo "The stand-in server did not start." >&2; exit 1; }
    sleep 0.1
  done
  grep -v '^Listening on' "$log" || true
  echo "Stand-in ERP server: http://127.0.0.1:$PORT/api"
fi

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "Opening Tulvar ERP."
  build/bin/tulvar-desktop
elif [ -n "$server_pid" ]; then
  echo "No display found, so the desktop window cannot open."
  echo "Open http://127.0.0.1:$PORT/ in a browser for the same client. Press Ctrl+C to stop."
  wait "$server_pid"
else
  echo "No display found, so the desktop window cannot open." >&2
  exit 1
fi
