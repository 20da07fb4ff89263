#!/usr/bin/env bash
# A long PDF sent with "sendnow", from the start to the engine's acceptance (the main program
# has handed the fax to the engine and ended), against Ghostscript turning the same PDF into a
# G3 fax TIFF, in one run. Also prints the time on the simulated line and whether every page
# arrived. Without arguments: a generated 300-page PDF.
#   bench/long_fax.sh [build folder, default build/ci] [PDF files...]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/ci}
shift || true
if ! command -v gs >/dev/null; then
    sudo_cmd=()
    [[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends ghostscript
fi
cmake --build "$build" --target pdf_to_fax_bench QvilFirstFax QvilSetup qvil_stage >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export QT_QPA_PLATFORM=offscreen
docs=("$@")
if ((${#docs[@]} == 0)); then
    "$build/bench/pdf_to_fax_bench" 300 "$work/generated-300.pdf"
    docs=("$work/generated-300.pdf")
fi

ms_since() { awk -v a="$1" -v b="$(date +%s%N)" 'BEGIN { printf "%.0f", (b - a) / 1e6 }'; }

printf "%-28s %6s %12s %10s %8s %10s %s\n" document pages "accepted ms" "gs ms" ours/gs "line ms" arrived
for doc in "${docs[@]}"; do
    export QVIL_ROOT=$work/root
    rm -rf "$QVIL_ROOT"
    mkdir -p "$QVIL_ROOT"
    "$build/QvilOffice/QvilSetup" >/dev/null
    out=$("$build/tools/QvilFirstFax" "$doc" 555-0102 2>/dev/null || true)
    accepted=$(sed -n 's/.*QvilWzrd ran \([0-9]*\) ms.*/\1/p' <<<"$out")
    line=$(sed -n 's/.*on the simulated line \([0-9]*\) ms.*/\1/p' <<<"$out")
    sent=$(sed -n 's/^Sent fax: .*(\([0-9-]*\) pages)/\1/p' <<<"$out")
    received=$(sed -n 's/^Received fax: .*(\([0-9-]*\) pages)/\1/p' <<<"$out")
    start=$(date +%s%N)
    gs -q -dSAFER -dNOPAUSE -dBATCH -sDEVICE=tiffg3 -r204x196 -sOutputFile="$work/gs.tif" "$doc"
    peer=$(ms_since "$start")
    awk -v d="$(basename "$doc")" -v p="${sent:-?}" -v a="${accepted:-0}" -v g="$peer" \
        -v l="${line:-0}" -v r="${received:-0}/${sent:-?}" \
        'BEGIN { printf "%-28s %6s %12d %10d %8.2f %10d %s\n", d, p, a, g, (g > 0 ? a / g : 0), l, r }'
done
echo "cores: $(nproc), load: $(cut -d' ' -f1-3 /proc/loadavg)"
