#!/usr/bin/env bash
# Time from "lp" of a 10-page PDF to the queue "QvilOutlook" until the print watcher has
# started the main program with the job's ten page files in the spool folder, against CUPS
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
"$stage/Jobcatch" 2>/dev/null &
watcher=$!
trap 'kill $watcher; "$stage/QvilSetup" --no-cups >/dev/null; lpadmin -x QvilBenchNull; rm -rf "$work"' EXIT

for ((line = 1; line <= 600; ++line)); do
    echo "Line $line of the benchmark letter: the quick brown fox jumps over the lazy dog."
done >"$work/letter.txt"
/usr/sbin/cupsfilter -m application/pdf "$work/letter.txt" >"$work/letter.pdf" 2>/dev/null
pages=$(pdfinfo "$work/letter.pdf" | awk '/^Pages:/ { print $2 }')
spool=$QVIL_ROOT/common/Korvane/QvilOffice/QvilSpool
errors=$QVIL_ROOT/appdata/Korvane/QvilOffice/Logs/Errors.log

ms_since() { awk -v a="$1" -v b="$(date +%s%N)" 'BEGIN { printf "%.0f", (b - a) / 1e6 }'; }
wizard_starts() { { grep -o '"new" is not available' "$errors" 2>/dev/null || true; } | wc -l; }
job_done() { ! lpstat -o "$1" 2>/dev/null | grep -q .; }

for ((run = 1; run <= runs; ++run)); do
    rm -f "$spool"/*.emf "$spool"/*.EMF
    starts=$(wizard_starts)
    begin=$(date +%s%N)
    lp -d QvilOutlook "$work/letter.pdf" >/dev/null
    # The main program's start shows in its log ("new" is still to come in this build).
    until (($(wizard_starts) > starts)); do
        sleep 0.01
    done
    ours=$(ms_since "$begin")
    files=$(find "$spool" -maxdepth 1 -iname '*.emf' | wc -l)

    begin=$(date +%s%N)
    lp -d QvilBenchNull "$work/letter.pdf" >/dev/null
    until job_done QvilBenchNull; do sleep 0.01; done
    plain=$(ms_since "$begin")
    echo "run $run: $pages-page PDF: to the wizard's start ${ours} ms ($files page files);" \
        "CUPS to /dev/null ${plain} ms"
done
