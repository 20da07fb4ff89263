#!/usr/bin/env bash
# The engine's store at 100 and 10,000 faxes: a submit and a list of the outbox.
#   bench/engine_store.sh [build folder, default build/ci]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/ci}
cmake --build "$build" --target engine_store_bench >/dev/null
QVIL_INSTALL_DIR=$PWD/$build/QvilOffice QT_QPA_PLATFORM=offscreen "$build/bench/engine_store_bench"
