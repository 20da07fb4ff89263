#!/usr/bin/env bash
# Installs, builds, stages the install folder and runs the suite's main job in a fresh
# world root (kept afterwards so it can be looked at). The build's output goes to a file,
# shown only when the build fails, so the demo ends with its own result.
set -euo pipefail
cd "$(dirname "$0")/.."
mkdir -p build
log=build/demo-build.log
echo "Installing what is needed and building (output in $log)..."
if ! { tools/install-deps.sh && tools/build.sh dev; } >"$log" 2>&1; then
    cat "$log"
    echo "demo: the build failed; its output is above and in $log" >&2
    exit 1
fi
stage=build/dev/QvilOffice
export QVIL_ROOT=${QVIL_ROOT:-$(mktemp -d -t qvil-demo.XXXXXX)}
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
echo "World root: $QVIL_ROOT"
"$stage/QvilSetup"
# The main job: the sample document goes out with "sendnow" from the first virtual modem to the
# second; the driver answers the first-use choice in its window, waits for the reception and
# prints both fax images and their pages.
status=0
build/dev/tools/QvilFirstFax "$stage/Samples/FirstFax.txt" 555-0102 || status=$?
if ((status == 0)); then
    echo "demo: the fax arrived."
else
    echo "demo: the fax did not arrive (exit code $status); the logs are in $QVIL_ROOT/appdata/Korvane/QvilOffice/Logs" >&2
fi
exit $status
