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
# The wizard's road, driven from outside through the pages' controls as a person would: the
# set-up's default profile is in use, so the wizard opens on its cover page; the driver ticks
# the cover page, types a subject, goes on to "Send a Fax", enters the recipient and sends.
ctl=build/dev/tools/QvilWinCtl
received() { { find "$QVIL_ROOT/outside/telvox/Received" -name '*.tif' 2>/dev/null || true; } | wc -l; }
before=$(received)
"$stage/QvilWzrd" "new;;;;$PWD/$stage/Samples/FirstFax.txt#" &
wizard=$!
page() { "$ctl" --caption "$1" --wait 60000 --shown "${@:2}" >/dev/null; }
wizard_status=0
{
    page "New Fax Wizard - Cover Page" check chkCoverPage 1 &&
        page "New Fax Wizard - Cover Page" selecttext cboCoverPage Standard &&
        page "New Fax Wizard - Cover Page" settext txtFaxSubject "Hello from the wizard" &&
        page "New Fax Wizard - Cover Page" click btnNext &&
        page "Send a Fax..." settext txtRecipName "Bob Example" &&
        page "Send a Fax..." settext txtRecipFax 555-0102 &&
        page "Send a Fax..." click btnFinish &&
        wait $wizard
} || wizard_status=$?
if ((wizard_status == 0)); then
    for _ in $(seq 120); do
        (($(received) > before)) && break
        sleep 1
    done
    (($(received) > before)) || wizard_status=1
fi
if ((wizard_status == 0)); then
    echo "demo: the wizard's fax (cover page and document) arrived."
else
    kill $wizard 2>/dev/null || true
    echo "demo: the wizard's fax did not arrive; the logs are in $QVIL_ROOT/appdata/Korvane/QvilOffice/Logs" >&2
    ((status != 0)) || status=1
fi
# The engine server the wizard's run started in this root ends with the demo.
for environ in /proc/[0-9]*/environ; do
    if { tr '\0' '\n' <"$environ"; } 2>/dev/null | grep -qxF "QVIL_ROOT=$QVIL_ROOT"; then
        pid=${environ#/proc/}
        pid=${pid%/environ}
        [[ $pid != "$$" ]] && kill "$pid" 2>/dev/null || true
    fi
done
exit $status
