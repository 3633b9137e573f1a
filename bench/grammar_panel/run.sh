#!/usr/bin/env bash
# Keystroke latency of the editor with the grammar panel open on the issues of a whole book,
# against the same editor with the panel closed, in one run.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build_dir=$(cd "$1" && pwd)
export VELMORA_E2E_BINARY="$build_dir/velmora-gui"
"$here/../../e2e/harness/with-display.sh" node "$here/grammar_panel.mjs"
