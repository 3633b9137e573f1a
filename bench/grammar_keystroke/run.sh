#!/usr/bin/env bash
# Keystroke latency of the editor view with automatic grammar checking on, against the same
# editor with it off, in one run.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build_dir=$(cd "$1" && pwd)
export VELMORA_E2E_BINARY="$build_dir/velmora-gui"
"$here/../../e2e/harness/with-display.sh" node "$here/grammar_keystroke.mjs"
