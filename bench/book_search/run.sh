#!/usr/bin/env bash
# Book-wide search in the page on a 1,000,000-word manuscript, against a plain case-insensitive
# indexOf scan of the same lines in the same page and run.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build_dir=$(cd "$1" && pwd)
export VELMORA_E2E_BINARY="$build_dir/velmora-gui"
"$here/../../e2e/harness/with-display.sh" node "$here/book_search.mjs"
