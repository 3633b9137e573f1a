#!/usr/bin/env bash
# The plot timeline and the chapter-by-plot matrix of 500 chapters against the same views of 10.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build_dir=$(cd "$1" && pwd)
export VELMORA_E2E_BINARY="$build_dir/velmora-gui"
"$here/../../e2e/harness/with-display.sh" node "$here/plot_views.mjs"
