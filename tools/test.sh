#!/usr/bin/env bash
# Installs what the build needs, builds, and runs every test. Ends with one
# "tests: N passed, N failed" line.
set -uo pipefail
cd "$(dirname "$0")/.."
preset=${QVIL_PRESET:-ci}
tools/install-deps.sh || { echo "tests: FAILED (dependencies)"; exit 1; }
tools/lint.sh || { echo "tests: FAILED (lint)"; exit 1; }
tools/build.sh "$preset" || { echo "tests: FAILED (build)"; exit 1; }
log=$(mktemp)
ctest --preset "$preset" -j "$(nproc)" 2>&1 | tee "$log"
status=${PIPESTATUS[0]}
summary=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests failed out of [0-9]+' "$log" | tail -n 1)
rm -f "$log"
if [[ -z $summary ]]; then
    echo "tests: FAILED (no test ran)"
    exit 1
fi
failed=$(sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\1/' <<<"$summary")
total=$(sed -E 's/.* tests failed out of ([0-9]+).*/\1/' <<<"$summary")
echo "tests: $((total - failed)) passed, $failed failed"
exit "$status"
