#!/usr/bin/env bash
# The imaging program's page workers on a 200-page PDF: with every core it may use, against its
# one-worker mode (the process pinned to one core), first on this machine as it is, then with
# every core kept busy by other processes. Prints wall and CPU seconds and the ratio of the
# unpinned run to the pinned one (at most 1.00 on a busy machine is the goal).
#   bench/imaging_workers.sh [build folder, default build/ci] [pages, default 200]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/ci}
pages=${2:-200}
cmake --build "$build" --target pdf_to_fax_bench imaging_console QvilSetup >/dev/null

work=$(mktemp -d)
busy=()
cleanup() {
    for pid in "${busy[@]}"; do kill "$pid" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT
export QVIL_ROOT=$work/root QT_QPA_PLATFORM=offscreen
"$build/QvilOffice/QvilSetup" >/dev/null
spool=$QVIL_ROOT/common/Korvane/QvilOffice/QvilSpool
"$build/bench/pdf_to_fax_bench" "$pages" "$work/doc.pdf"

# Prints "wall user+sys" seconds of one rendering of the document.
render() {
    rm -f "$spool"/*
    cp "$work/doc.pdf" "$spool/00000001.emf"
    /usr/bin/time -f '%e %U %S' -o "$work/time" "$@" "$build/QvilOffice/console" "spool;keep;silent;"
    awk '{ printf "%.2f %.2f", $1, $2 + $3 }' "$work/time"
}

compare() {
    local label=$1 all one
    all=$(render)
    one=$(render taskset -c 0)
    awk -v l="$label" -v a="$all" -v o="$one" 'BEGIN {
        split(a, x, " "); split(o, y, " ");
        printf "%-12s all cores %6.2f s wall %6.2f s cpu | one core %6.2f s wall %6.2f s cpu | ratio %.2f\n",
            l, x[1], x[2], y[1], y[2], x[1] / y[1] }'
}

compare "as it is"
for ((i = 0; i < $(nproc); ++i)); do
    (while :; do :; done) &
    busy+=($!)
done
compare "cores busy"
echo "cores: $(nproc), pages: $pages"
