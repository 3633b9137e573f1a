#!/usr/bin/env bash
# Opening a generated 1,000,000-word book from the start screen of the real window, against
# reading the same six files through the channel in the same run. Takes the build folder as $1.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build_dir=$(cd "${1:-build}" && pwd)
export VELMORA_E2E_BINARY="$build_dir/velmora-gui"
if [ -n "${DISPLAY:-}" ]; then
  node "$here/bench.mjs"
elif [ -x "$here/../../e2e/harness/with-display.sh" ]; then
  "$here/../../e2e/harness/with-display.sh" node "$here/bench.mjs"
else
  xvfb-run -a -s "-screen 0 1280x1024x24" node "$here/bench.mjs"
fi
