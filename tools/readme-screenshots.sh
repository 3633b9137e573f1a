#!/usr/bin/env bash
# Takes the README's screenshots again from the real window, under Xvfb when there is no
# display, and makes each PNG small (256 colours) so that the repository stays light.
# Usage: tools/readme-screenshots.sh [build folder]   (after `make build`)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build_dir=$(cd "${1:-$root/build}" && pwd)
command -v convert >/dev/null || { echo "ImageMagick's convert is needed: sudo apt install imagemagick" >&2; exit 1; }
export VELMORA_E2E_BINARY="$build_dir/velmora-gui"
out="$root/docs"
mkdir -p "$out"
"$root/e2e/harness/with-display.sh" node "$root/tools/readme-screenshots.mjs" "$out"
for picture in "$out/editor.png" "$out/dashboard.png"; do
  convert "$picture" -strip -dither None -colors 256 "PNG8:$picture"
  echo "$picture: $(( $(stat -c %s "$picture") / 1024 )) KiB"
done
