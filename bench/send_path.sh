#!/usr/bin/env bash
# The send path against Ghostscript, in one run: the time from "sendnow" until the main program
# has handed the fax to the engine and ended (median of runs, the engine already running, each
# run in a fresh root), for a one-page text document and a 10-page PDF, against Ghostscript
# turning the same document, printed to PDF, into a G3 fax TIFF (process start included; the
# text as our document printer prints it). Also prints how much of our time is the start-up of
# the four programs a run starts one after another.
#   bench/send_path.sh [build folder, default build/ci] [runs, default 3]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/ci}
runs=${2:-3}
if ! command -v gs >/dev/null; then
    sudo_cmd=()
    [[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends ghostscript
fi
cmake --build "$build" --target send_path_bench pdf_to_fax_bench QvilSetup qvil_stage >/dev/null
install=$build/QvilOffice

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export QT_QPA_PLATFORM=offscreen

# 62 lines fill one page of the text printer.
for ((line = 1; line <= 62; ++line)); do
    printf 'Line %4d of a 1-page benchmark letter: the quick brown fox jumps over the lazy dog.\r\n' "$line"
done >"$work/letter.txt"
"$build/bench/pdf_to_fax_bench" 10 "$work/report-10.pdf"

# The letter printed to PDF: the page file our spool copier makes of it, in a root of its own.
# Another program's print lands whole in its job's home, "Jobs/<home>/" of the spool folder.
export QVIL_ROOT=$work/print-root
mkdir -p "$QVIL_ROOT"
"$install/QvilSetup" >/dev/null
"$install/QvilPrintTo" "$work/letter.txt" QvilOutlook >/dev/null
jobs=$QVIL_ROOT/common/Korvane/QvilOffice/QvilSpool/Jobs
page=
for ((i = 0; i < 600; ++i)); do
    [[ -d $jobs ]] && page=$(find "$jobs" -mindepth 2 -maxdepth 2 -path "$jobs/[!.]*" -iname '*.emf' | head -1)
    [[ -n $page ]] && break
    sleep 0.1
done
[[ -n $page ]] || { echo "send_path.sh: the letter did not reach a job's home in $jobs" >&2; exit 1; }
cp "$page" "$work/letter.pdf"

ms_since() { awk -v a="$1" -v b="$(date +%s%N)" 'BEGIN { printf "%.0f", (b - a) / 1e6 }'; }
gs_ms() {
    local times=()
    for ((r = 0; r < runs; ++r)); do
        local start
        start=$(date +%s%N)
        gs -q -dSAFER -dNOPAUSE -dBATCH -sDEVICE=tiffg3 -r204x196 -sOutputFile="$work/gs.tif" "$1"
        times+=("$(ms_since "$start")")
    done
    printf '%s\n' "${times[@]}" | sort -n | sed -n "$((runs / 2 + 1))p"
}

printf "%-22s %12s %8s %8s %6s %12s\n" document "accepted ms" "gs ms" ours/gs goal "start-up ms"
for entry in "letter.txt:letter.pdf:1.2" "report-10.pdf:report-10.pdf:1"; do
    IFS=: read -r doc pdf goal <<<"$entry"
    out=$("$build/bench/send_path_bench" "$install" "$work/$doc" "$runs")
    ours=$(sed -n 's/^accepted_ms \([0-9]*\)/\1/p' <<<"$out")
    startup=$(sed -n 's/^startup_ms \([0-9]*\).*/\1/p' <<<"$out")
    peer=$(gs_ms "$work/$pdf")
    awk -v d="$doc" -v o="$ours" -v g="$peer" -v goal="$goal" -v s="$startup" \
        'BEGIN { printf "%-22s %12d %8d %8.2f %6s %12d\n", d, o, g, (g > 0 ? o / g : 0), goal, s }'
done
echo "start-up: QvilWzrd, QvilPrintTo, Jobmirror and console each started once with nothing to do"
echo "($(sed -n 's/^startup_ms [0-9]* (\(.*\))/\1/p' <<<"$out") ms); both: the median of $runs"
echo "cores: $(nproc), load: $(cut -d' ' -f1-3 /proc/loadavg)"
