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
# The main job: the sample document goes out with "sendnow" from the first virtual modem to the
# second; the driver waits for the reception and prints both fax images and their pages.
build/dev/tools/QvilFirstFax "$stage/Samples/FirstFax.txt" 555-0102
