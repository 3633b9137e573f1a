#!/usr/bin/env bash
# Opening the bibliography view and typing in it, for a 6 MB bibliography against a 60 KB one,
# in one run.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build_dir=$(cd "$1" && pwd)
export VELMORA_E2E_BINARY="$build_dir/velmora-gui"
"$here/../../e2e/harness/with-display.sh" node "$here/bibliography.mjs"
