#!/usr/bin/env bash
# The dashboard's own computation on opening a long book, in the page, against one word count
# of the same manuscript.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build_dir=$(cd "$1" && pwd)
export VELMORA_E2E_BINARY="$build_dir/velmora-gui"
"$here/../../e2e/harness/with-display.sh" node "$here/dashboard_open.mjs"
