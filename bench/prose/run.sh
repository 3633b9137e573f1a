#!/usr/bin/env bash
set -euo pipefail
"$1/bench/prose/bench_prose"
