#!/usr/bin/env bash
set -euo pipefail
"$1/bench/git_suivi/bench_git_suivi"
