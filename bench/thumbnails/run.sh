#!/usr/bin/env bash
# image_thumbnail's work on large photographs against vipsthumbnail on the same files, in the
# same run. THUMBNAIL_BENCH_JPEGS sets the number of 6000 x 4000 JPEGs (default 24).
set -euo pipefail
command -v vipsthumbnail >/dev/null || { echo "vipsthumbnail (libvips-tools) is missing"; exit 1; }
"$1/bench/thumbnails/bench_thumbnails"
