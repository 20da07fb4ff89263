#!/usr/bin/env bash
# A 10-page fax sent through the internet fax library to the web service's stand-in on
# loopback, against one plain HTTP upload of the same file by curl, in one run: time and bytes
# on the wire (counted by a relay both go through). The library's time covers its session set-up
# (the service descriptions), the upload and the send; curl's includes its process start.
#   bench/interfax_send.sh [build folder, default build/ci]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/ci}
cmake --build "$build" --target interfax_send_bench QvilSetup InterfaxService qvil_stage >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export QT_QPA_PLATFORM=offscreen
export QVIL_ROOT=$work/root
mkdir -p "$QVIL_ROOT"
"$build/QvilOffice/QvilSetup" >/dev/null
QVIL_INSTALL_DIR=$PWD/$build/QvilOffice "$build/bench/interfax_send_bench" "$work/fax.tif"
echo "cores: $(nproc), load: $(cut -d' ' -f1-3 /proc/loadavg)"
