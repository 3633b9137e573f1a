#!/usr/bin/env bash
set -euo pipefail
"$1/bench/file_commands/bench_file_commands"
