#!/usr/bin/env bash
# The console's View of an engine fax with a cover page and a 100-page document until the
# viewer starts, against tiffcp (package libtiff-tools) joining the same pages.
#   bench/console_view.sh [build folder, default build/ci]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/ci}
cmake --build "$build" --target console_view_bench >/dev/null
QVIL_INSTALL_DIR=$PWD/$build/QvilOffice "$build/bench/console_view_bench"
