#!/usr/bin/env bash
# End-to-end tests of the real packed application: WebKitWebDriver drives it under Xvfb
# (started here when there is no display). Takes the build folder as $1.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build_dir=$(cd "${1:-build}" && pwd)
shift || true  # what remains picks test files by name
export VELMORA_E2E_BINARY="$build_dir/velmora-gui"
export GSETTINGS_BACKEND=memory
export NO_AT_BRIDGE=1

for tool in WebKitWebDriver Xvfb xwininfo xprop node; do
  if ! command -v "$tool" >/dev/null; then
    echo "missing $tool (tools/install-deps.sh installs it)"
    echo " Tests  0 passed | 1 failed"
    exit 1
  fi
done

xvfb_pid=""
cleanup() { [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null; }
trap cleanup EXIT
if [ -z "${DISPLAY:-}" ]; then
  display_file=$(mktemp)
  Xvfb -displayfd 3 -screen 0 1920x1200x24 -nolisten tcp 3>"$display_file" >/dev/null 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 100); do [ -s "$display_file" ] && break; sleep 0.05; done
  if [ ! -s "$display_file" ]; then
    echo "Xvfb did not start"
    echo " Tests  0 passed | 1 failed"
    exit 1
  fi
  export DISPLAY=":$(head -1 "$display_file")"
  rm -f "$display_file"
fi

node "$here/harness/runner.mjs" "$@"
