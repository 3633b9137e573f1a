#!/usr/bin/env bash
# Bundles the front end's line merge and times it, on a long book with a paste on disk and a
# word changed by the author, against `git merge-file` on the same three texts in the same run.
# Takes the build folder as $1 (unused: the merge is front-end code).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
ui="$here/../../ui"
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
(cd "$ui" && npx --no-install rolldown book/edits/lineMerge.ts --format esm --file "$out/lineMerge.mjs" >/dev/null)
node "$here/line_merge.mjs" "$out/lineMerge.mjs" "$out"
