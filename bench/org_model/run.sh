#!/usr/bin/env bash
# Bundles the front end's Org model and times its parses against splitting the same text into
# lines. Takes the build folder as $1 (unused: the model is front-end code).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
ui="$here/../../ui"
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
(cd "$ui" && npx --no-install rolldown book/org/index.ts --format esm --file "$out/org.mjs" >/dev/null)
node "$here/bench.mjs" "$out/org.mjs"
