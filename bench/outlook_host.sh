#!/usr/bin/env bash
# The mail program with and without its fax add-in: an Inbox of 10,000 items, start to explorer
# shown and 20 folder switches with a selection change each.
#   bench/outlook_host.sh [build folder, default build/ci]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/ci}
cmake --build "$build" --target outlook_host_bench >/dev/null
QVIL_INSTALL_DIR="$PWD/$build/QvilOffice" "$build/bench/outlook_host_bench"
