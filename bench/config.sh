#!/usr/bin/env bash
# The options dialog's opening against a run of the main program that ends at once, in one
# fresh root (see bench/config_bench.cpp); prints the medians, their ratio and the load.
#   bench/config.sh [build folder, default build/ci] [runs, default 20]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/ci}
runs=${2:-20}
cmake --build "$build" --target config_bench >/dev/null

install=$PWD/$build/QvilOffice
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export QVIL_ROOT=$work/root QT_QPA_PLATFORM=offscreen
"$install/QvilSetup" >/dev/null
"$build/bench/config_bench" "$install" "$runs"
echo "runs: $runs each, load: $(cut -d' ' -f1-3 /proc/loadavg), cores: $(nproc)"
