#!/usr/bin/env bash
# The desktop program's start (not the first) to its first paint against a minimal Qt Widgets
# program showing one image of the window's size (goal: at most 3x), and a digit key to the
# repainted number with our database against a QLineEdit taking the key (goal: at most 2x).
#   bench/desktop.sh [build folder, default build/ci] [runs, default 15]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/ci}
runs=${2:-15}
cmake --build "$build" --target desktop_bench >/dev/null

install=$PWD/$build/QvilOffice
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export QVIL_ROOT=$work/root QT_QPA_PLATFORM=offscreen
"$install/QvilSetup" >/dev/null
"$build/bench/desktop_bench" "$runs" "$install" "$PWD/$build/bench/desktop_minimal"
echo "load: $(cut -d' ' -f1-3 /proc/loadavg), cores: $(nproc)"
