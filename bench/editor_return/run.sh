#!/usr/bin/env bash
# Going back to the manuscript after the characters view or the plots in a 790,000-word book,
# against the opening of the same book to its editor frame, in one run.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build_dir=$(cd "${1:-build}" && pwd)
export VELMORA_E2E_BINARY="$build_dir/velmora-gui"
"$here/../../e2e/harness/with-display.sh" node "$here/editor_return.mjs"
