#!/usr/bin/env bash
# Memory of the application's processes after keys typed all over a long manuscript shown whole,
# against the same processes once the manuscript is open.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build_dir=$(cd "$1" && pwd)
export VELMORA_E2E_BINARY="$build_dir/velmora-gui"
"$here/../../e2e/harness/with-display.sh" node "$here/whole_text_memory.mjs"
