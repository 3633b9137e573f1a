#!/usr/bin/env bash
# Runs every benchmark folder's run.sh with the build folder; each prints its ratios against
# the anchor it is measured with in the same run.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build_dir=$(cd "${1:-build}" && pwd)
status=0
for script in "$here"/*/run.sh; do
  [ -f "$script" ] || continue
  echo "== $(basename "$(dirname "$script")")"
  bash "$script" "$build_dir" || status=1
done
exit $status
