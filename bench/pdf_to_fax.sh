#!/usr/bin/env bash
# Converts the same 20-page and 200-page PDF (text with grey graphics) to a G3 fax TIFF with
# our imaging program and with Ghostscript's tiffg3 device, on this machine, in one run, and
# prints the time per page, the ratio and the output sizes.
# Usage: bench/pdf_to_fax.sh [page counts...]
set -euo pipefail
cd "$(dirname "$0")/.."
counts=("$@")
((${#counts[@]})) || counts=(20 200)

if ! command -v gs >/dev/null; then
    sudo_cmd=()
    [[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends ghostscript
fi

build=build/bench
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQVIL_BUILD_BENCH=ON >/dev/null
cmake --build "$build" --target pdf_to_fax_bench imaging_console QvilSetup -j"$(nproc)" >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export QVIL_ROOT=$work/root QT_QPA_PLATFORM=offscreen
# The program reads the spool folder from the machine value that the set-up writes.
"$build/QvilOffice/QvilSetup" >/dev/null
spool=$QVIL_ROOT/common/Korvane/QvilOffice/QvilSpool

ms_since() { awk -v a="$1" -v b="$(date +%s%N)" 'BEGIN { printf "%.1f", (b - a) / 1e6 }'; }

printf "%-6s %14s %14s %8s %14s %14s\n" pages "ours ms/page" "gs ms/page" "gs/ours" "ours bytes" "gs bytes"
for n in "${counts[@]}"; do
    pdf=$work/doc$n.pdf
    "$build/bench/pdf_to_fax_bench" "$n" "$pdf"

    # Ours: the document as the one page file of the spool folder, rendered to Fax.tif.
    rm -f "$spool"/*
    cp "$pdf" "$spool/00000001.emf"
    start=$(date +%s%N)
    "$build/QvilOffice/console" "spool;keep;silent;"
    ours=$(ms_since "$start")
    ours_bytes=$(stat -c %s "$spool/Fax.tif")

    start=$(date +%s%N)
    gs -q -dSAFER -dNOPAUSE -dBATCH -sDEVICE=tiffg3 -r204x196 -sOutputFile="$work/gs.tif" "$pdf"
    peer=$(ms_since "$start")
    gs_bytes=$(stat -c %s "$work/gs.tif")

    awk -v n="$n" -v o="$ours" -v g="$peer" -v ob="$ours_bytes" -v gb="$gs_bytes" \
        'BEGIN { printf "%-6d %14.2f %14.2f %8.2f %14d %14d\n", n, o / n, g / n, g / o, ob, gb }'
done
echo "cores: $(nproc); ours renders pages on one worker per usable core (at most 8), gs on one"
