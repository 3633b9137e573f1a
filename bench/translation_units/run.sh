#!/usr/bin/env bash
# Translation units of a 1,000,000-word manuscript in the page, against splitting it into lines;
# and what the translations view hashes again when it is shown after one edited chapter.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build_dir=$(cd "$1" && pwd)
export VELMORA_E2E_BINARY="$build_dir/velmora-gui"
"$here/../../e2e/harness/with-display.sh" node "$here/translation_units.mjs"
