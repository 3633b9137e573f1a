#!/usr/bin/env bash
# Peak memory of the web process showing the moodboard grid of 300 large photographs, against
# the same grid of 30, each scrolled through to its end.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build_dir=$(cd "$1" && pwd)
export VELMORA_E2E_BINARY="$build_dir/velmora-gui"
"$here/../../e2e/harness/with-display.sh" node "$here/moodboard_memory.mjs"
