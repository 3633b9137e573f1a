#!/usr/bin/env bash
# Runs every test suite: the back end's (CTest), the front end's (Vitest), the check of the
# Debian package and the end-to-end tests of the real window (under Xvfb when there is no
# display). Prints one closing line with the totals and fails when any suite failed.
set -uo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${1:-build}
cd "$here"

passed=0
failed=0
status=0

count_ctest() {
  local log=$1
  local line
  line=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests failed out of [0-9]+' "$log" | tail -1)
  if [ -n "$line" ]; then
    local fail total
    fail=$(sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\1/' <<<"$line")
    total=$(sed -E 's/.* tests failed out of ([0-9]+).*/\1/' <<<"$line")
    passed=$((passed + total - fail))
    failed=$((failed + fail))
  fi
}

count_vitest() {
  local log=$1
  local line
  line=$(sed 's/\x1b\[[0-9;]*m//g' "$log" | grep -E '^ +Tests +' | tail -1)
  local p f
  p=$(grep -oE '[0-9]+ passed' <<<"$line" | grep -oE '[0-9]+' || echo 0)
  f=$(grep -oE '[0-9]+ failed' <<<"$line" | grep -oE '[0-9]+' || echo 0)
  passed=$((passed + ${p:-0}))
  failed=$((failed + ${f:-0}))
}

echo "== back end (CTest)"
log=$(mktemp)
(cd "$build_dir" && ctest -j "$(nproc)" --output-on-failure --timeout 600) 2>&1 | tee "$log"
[ "${PIPESTATUS[0]}" -eq 0 ] || status=1
count_ctest "$log"

echo "== front end (Vitest)"
(cd ui && npx vitest run) 2>&1 | tee "$log"
[ "${PIPESTATUS[0]}" -eq 0 ] || status=1
count_vitest "$log"

echo "== package (dpkg-deb)"
# One test: the Debian package builds and holds what it must.
bash tools/check-package.sh "$build_dir" 2>&1 | tee "$log"
if [ "${PIPESTATUS[0]}" -eq 0 ]; then
  passed=$((passed + 1))
else
  failed=$((failed + 1))
  status=1
fi

if [ -x e2e/run.sh ]; then
  echo "== end to end (real window)"
  bash e2e/run.sh "$build_dir" 2>&1 | tee "$log"
  [ "${PIPESTATUS[0]}" -eq 0 ] || status=1
  count_vitest "$log"
fi
rm -f "$log"

[ "$failed" -gt 0 ] && status=1
echo "Total: $passed passed, $failed failed"
exit $status
