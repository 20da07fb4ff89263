#!/usr/bin/env bash
# Time from "lp" of a 10-page PDF to the queue "QvilOutlook" until the print watcher's wizard
# shows the job (its ten page files in the job's home below the spool folder), against CUPS
# printing the same file through a raw queue to /dev/null, in one run.
#   bench/cups_queue.sh [preset] [runs]    (as root, with cupsd running)
set -euo pipefail
cd "$(dirname "$0")/.."
preset=${1:-ci}
runs=${2:-3}
stage=$PWD/build/$preset/QvilOffice
export QT_QPA_PLATFORM=offscreen
work=$(mktemp -d -t qvil-bench.XXXXXX)
export QVIL_ROOT=$work/root
mkdir -p "$QVIL_ROOT"
"$stage/QvilSetup" --cups >/dev/null
lpadmin -p QvilBenchNull -E -v file:/dev/null 2>/dev/null
# The wizards the watcher starts are driven from here (QvilWinCtl), which they are told.
QVIL_WINDOW_DRIVER=1 "$stage/Jobcatch" 2>/dev/null &
watcher=$!
trap 'kill $watcher; "$stage/QvilSetup" --no-cups >/dev/null; lpadmin -x QvilBenchNull; rm -rf "$work"' EXIT

for ((line = 1; line <= 600; ++line)); do
    echo "Line $line of the benchmark letter: the quick brown fox jumps over the lazy dog."
done >"$work/letter.txt"
/usr/sbin/cupsfilter -m application/pdf "$work/letter.txt" >"$work/letter.pdf" 2>/dev/null
pages=$(pdfinfo "$work/letter.pdf" | awk '/^Pages:/ { print $2 }')
spool=$QVIL_ROOT/common/Korvane/QvilOffice/QvilSpool

ms_since() { awk -v a="$1" -v b="$(date +%s%N)" 'BEGIN { printf "%.0f", (b - a) / 1e6 }'; }
job_done() { ! lpstat -o "$1" 2>/dev/null | grep -q .; }
winctl=$stage/../tools/QvilWinCtl
wizard=(--class ThunderRT6FormDC --caption "New Fax Wizard - Cover Page")

for ((run = 1; run <= runs; ++run)); do
    begin=$(date +%s%N)
    lp -d QvilOutlook "$work/letter.pdf" >/dev/null
    "$winctl" "${wizard[@]}" --shown --wait 120000 find >/dev/null
    ours=$(ms_since "$begin")
    files=$(find "$spool/Jobs" -mindepth 2 -maxdepth 2 -iname '*.emf' | wc -l)
    # The user cancels the wizard; its job goes with it.
    "$winctl" "${wizard[@]}" close >/dev/null
    "$winctl" "${wizard[@]}" --wait 120000 waitgone >/dev/null

    begin=$(date +%s%N)
    lp -d QvilBenchNull "$work/letter.pdf" >/dev/null
    until job_done QvilBenchNull; do sleep 0.01; done
    plain=$(ms_since "$begin")
    echo "run $run: $pages-page PDF: to the wizard showing it ${ours} ms ($files page files);" \
        "CUPS to /dev/null ${plain} ms"
done
