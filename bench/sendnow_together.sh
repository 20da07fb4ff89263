#!/usr/bin/env bash
# Ten "sendnow" runs started together in one root, against ten single runs.
#   bench/sendnow_together.sh [build folder, default build/ci] [runs, default 10]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/ci}
cmake --build "$build" --target sendnow_together_bench >/dev/null
QT_QPA_PLATFORM=offscreen QVIL_INSTALL_DIR=$PWD/$build/QvilOffice \
    "$build/bench/sendnow_together_bench" "$PWD/$build/QvilOffice" "${2:-10}"
