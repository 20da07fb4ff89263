#!/usr/bin/env bash
# Installs, builds what the main job runs (the programs, the data files and the demo's two
# tools; no test), stages the install folder and runs the suite's main job in a fresh world
# root (kept afterwards so it can be looked at). The build's and the set-up's output go to
# files, shown only when they fail (or, with --verbose, as they come), so the demo says which
# step it is in and ends with its own result.
#   tools/demo.sh [--verbose]
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/lib/steps.sh
verbose=0
[[ ${1:-} == --verbose ]] && verbose=1
preset=ci
mkdir -p build
log=$PWD/build/demo.log
: >"$log"
# Runs one step, its output to the log (and the terminal with --verbose); on failure shows it.
run_step() {
    local title=$1
    shift
    echo "$title (output in $log)..."
    local status=0
    if ((verbose)); then
        "$@" 2>&1 | tee -a "$log" || status=$?
    else
        "$@" >>"$log" 2>&1 || status=$?
    fi
    if ((status != 0)); then
        ((verbose)) || tail -n 60 "$log"
        echo "demo: $title failed; its output is above and in $log" >&2
        exit 1
    fi
}
step_start
run_step "Installing what is needed" tools/install-deps.sh
step_end dependencies
# The build script marks its own steps.
run_step "Building the programs" tools/build.sh "$preset" --target qvil_stage QvilFirstFax QvilWinCtl
step_start
stage=build/$preset/QvilOffice
export QVIL_ROOT=${QVIL_ROOT:-$(mktemp -d -t qvil-demo.XXXXXX)}
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
echo "World root: $QVIL_ROOT"
run_step "Setting up the world root" "$stage/QvilSetup"
step_end set-up
# The main job: the sample document goes out with "sendnow" from the first virtual modem to the
# second; the driver answers the first-use choice in its window, waits for the reception and
# prints both fax images and their pages.
echo "Sending the sample document with \"sendnow\"..."
status=0
build/$preset/tools/QvilFirstFax "$stage/Samples/FirstFax.txt" 555-0102 || status=$?
if ((status == 0)); then
    echo "demo: the fax arrived."
else
    echo "demo: the fax did not arrive (exit code $status); the logs are in $QVIL_ROOT/appdata/Korvane/QvilOffice/Logs" >&2
fi
step_end sendnow
echo "Sending it again through the fax wizard's windows, with a cover page..."
# The wizard's road, driven from outside through the pages' controls as a person would: the
# set-up's default profile is in use, so the wizard opens on its cover page; the driver ticks
# the cover page, types a subject, goes on to "Send a Fax", enters the recipient and sends.
ctl=build/$preset/tools/QvilWinCtl
received() { { find "$QVIL_ROOT/outside/telvox/Received" -name '*.tif' 2>/dev/null || true; } | wc -l; }
before=$(received)
# The demo answers the wizard's windows from outside, and says so.
QVIL_WINDOW_DRIVER=1 "$stage/QvilWzrd" "new;;;;$PWD/$stage/Samples/FirstFax.txt#" &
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
step_end wizard
# The engine server the wizard's run started in this root ends with the demo.
for environ in /proc/[0-9]*/environ; do
    if { tr '\0' '\n' <"$environ"; } 2>/dev/null | grep -qxF "QVIL_ROOT=$QVIL_ROOT"; then
        pid=${environ#/proc/}
        pid=${pid%/environ}
        [[ $pid != "$$" ]] && kill "$pid" 2>/dev/null || true
    fi
done
exit $status
