#!/usr/bin/env bash
# The console's inbox refill at 1,000 and 10,000 engine faxes and a sort by size, against the
# engine server handing the same records over in one request.
#   bench/console_refill.sh [build folder, default build/ci]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/ci}
cmake --build "$build" --target console_refill_bench >/dev/null
QVIL_INSTALL_DIR=$PWD/$build/QvilOffice "$build/bench/console_refill_bench"
