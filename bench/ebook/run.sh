#!/usr/bin/env bash
set -euo pipefail
"$1/bench/ebook/bench_ebook"
