#!/usr/bin/env bash
# End-to-end tests of the real packed application: WebKitWebDriver drives it under Xvfb
# (started here when there is no display). Takes the build folder as $1; further arguments
# pick test files by name.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build_dir=$(cd "${1:-build}" && pwd)
shift || true
export VELMORA_E2E_BINARY="$build_dir/velmora-gui"

for tool in WebKitWebDriver Xvfb xwininfo xprop xdotool node; do
  if ! command -v "$tool" >/dev/null; then
    echo "missing $tool (tools/install-deps.sh installs it)"
    echo " Tests  0 passed | 1 failed"
    exit 1
  fi
done
if [ ! -x "$VELMORA_E2E_BINARY" ]; then
  echo "no application at $VELMORA_E2E_BINARY"
  echo " Tests  0 passed | 1 failed"
  exit 1
fi

"$here/harness/with-display.sh" node "$here/harness/runner.mjs" "$@"
status=$?
# A run that died before its summary still counts as failed.
[ $status -ne 0 ] && [ $status -ne 1 ] && echo " Tests  0 passed | 1 failed"
exit $status
