#!/usr/bin/env bash
# Runs a command with an X display: the current one, or a private Xvfb started here (and
# stopped afterwards) when there is none, as on CI.
set -uo pipefail
xvfb_pid=""
cleanup() { [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null; }
trap cleanup EXIT
if [ -z "${DISPLAY:-}" ]; then
  display_file=$(mktemp)
  Xvfb -displayfd 3 -screen 0 1920x1200x24 -nolisten tcp 3>"$display_file" >/dev/null 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 100); do [ -s "$display_file" ] && break; sleep 0.05; done
  if [ ! -s "$display_file" ]; then
    rm -f "$display_file"
    echo "Xvfb did not start" >&2
    exit 1
  fi
  export DISPLAY=":$(head -1 "$display_file")"
  rm -f "$display_file"
fi
export GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1
"$@"
