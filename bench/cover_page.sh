#!/usr/bin/env bash
# Renders 100 merged cover pages to fax-width 1-bit pages with Sheetpaint and with the peer
# way on Linux (faxcover piped into Ghostscript), on this machine, and prints the ratio.
# Usage: bench/cover_page.sh [pages]
set -euo pipefail
cd "$(dirname "$0")/.."
pages=${1:-100}

missing=()
command -v faxcover >/dev/null || missing+=(hylafax-client)
command -v gs >/dev/null || missing+=(ghostscript)
if ((${#missing[@]})); then
    sudo_cmd=()
    [[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

build=build/bench
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQVIL_BUILD_BENCH=ON >/dev/null
cmake --build "$build" --target cover_page_bench -j"$(nproc)" >/dev/null

ours=$("$build/bench/cover_page_bench" "$pages")
echo "$ours"
our_ms=$(sed -n 's/.*per_page_ms=\([0-9.]*\).*/\1/p' <<<"$ours")

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
start=$(date +%s%N)
for ((i = 1; i <= pages; i++)); do
    faxcover -t "Ada Recipient" -n "+1 555 0100" -x "Example Holdings" -f "Sam Sender" \
        -c "Please call back before noon." -r "Quarterly figures" -p 3 -v "+1 555 0198" |
        gs -q -dSAFER -dNOPAUSE -dBATCH -sDEVICE=pbmraw -r204x196 -g1728x2156 \
            -sOutputFile="$out/page.pbm" -
done
end=$(date +%s%N)
peer_ms=$(awk -v ns=$((end - start)) -v n="$pages" 'BEGIN { printf "%.2f", ns / 1e6 / n }')
echo "faxcover+gs pages=$pages per_page_ms=$peer_ms"
awk -v a="$peer_ms" -v b="$our_ms" 'BEGIN { printf "ratio (peer / sheetpaint) = %.1f\n", a / b }'
