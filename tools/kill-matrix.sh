#!/usr/bin/env bash
# Runs the print job kill matrix in full (tests/e2e/PrintJobKill_test.cpp with
# QVIL_KILL_MATRIX=long): every moment of every kind, where the test command runs three of each.
# Builds the preset first (default: dev; QVIL_PRESET picks another). Each kind ends with one line
# of counts ("[ rounds   ] <kind>: N rounds, N kills landed ..."); the whole run is given
# QVIL_KILL_MATRIX_TIMEOUT seconds (default 10800) and fails when it takes longer.
set -euo pipefail
cd "$(dirname "$0")/.."
preset=${QVIL_PRESET:-dev}
tools/build.sh "$preset" --target e2e_tests
QVIL_KILL_MATRIX=long \
    timeout --kill-after=60 "${QVIL_KILL_MATRIX_TIMEOUT:-10800}" \
    "build/$preset/tests/e2e_tests" --gtest_filter='PrintJobKillTest.*:RunJobKillTest.*' "$@"
