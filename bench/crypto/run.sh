#!/usr/bin/env bash
# encrypt_book and decrypt_book against `tar -cz | age -r` and `age -d | tar -xz` on the same
# generated book folder. BOOK_MB sets the folder's size (300 by default).
set -euo pipefail
"$1/bench/crypto/bench_crypto" "${BOOK_MB:-300}"
