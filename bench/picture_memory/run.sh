#!/usr/bin/env bash
# Peak memory of the main process for a book of six pictures of 10950 x 10950 shown in the
# preview, the moodboard and its viewer, against the same book with six of 1000 x 1000.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build_dir=$(cd "$1" && pwd)
command -v vips >/dev/null || { echo "vips (libvips-tools) is missing"; exit 1; }
export VELMORA_E2E_BINARY="$build_dir/velmora-gui"
"$here/../../e2e/harness/with-display.sh" node "$here/picture_memory.mjs"
