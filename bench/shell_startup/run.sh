#!/usr/bin/env bash
# Start-up, idle memory and channel round trips of the real application, against the same
# shell showing an empty page (and, for the channel, the page's own JSON work).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build_dir=$(cd "$1" && pwd)
"$here/../../e2e/harness/with-display.sh" node "$here/shell_startup.mjs" "$build_dir/velmora-gui" \
  "$build_dir/bench/shell_startup/velmora-gui-floor"
