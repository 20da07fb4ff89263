#!/usr/bin/env bash
# Registry enumeration at 1,000 and 10,000 values and subkeys of one key.
#   bench/registry.sh [build folder, default build/ci]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/ci}
cmake --build "$build" --target registry_bench >/dev/null
"$build/bench/registry_bench"
