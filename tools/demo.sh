#!/usr/bin/env bash
# Installs, builds, stages the install folder and runs the suite's main job in a fresh
# world root (kept afterwards so it can be looked at).
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh
tools/build.sh dev
stage=build/dev/QvilOffice
export QVIL_ROOT=${QVIL_ROOT:-$(mktemp -d -t qvil-demo.XXXXXX)}
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
echo "World root: $QVIL_ROOT"
"$stage/QvilSetup"
