#!/usr/bin/env bash
# Opening the characters view of a book with 20,000 characters, against the same view with 200,
# in one run.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build_dir=$(cd "$1" && pwd)
export VELMORA_E2E_BINARY="$build_dir/velmora-gui"
"$here/../../e2e/harness/with-display.sh" node "$here/characters_view.mjs"
