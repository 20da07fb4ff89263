#!/usr/bin/env bash
# Time from "sendnow" to the received fax for a 1-page and a 10-page text document, each run
# in a fresh world root, and the share of it spent outside the simulated phone line.
#   bench/first_fax.sh [preset] [runs]
set -euo pipefail
cd "$(dirname "$0")/.."
preset=${1:-ci}
runs=${2:-5}
stage=build/$preset/QvilOffice
driver=build/$preset/tools/QvilFirstFax
export QT_QPA_PLATFORM=offscreen
work=$(mktemp -d -t qvil-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
# 62 lines fill one page of the text printer.
for pages in 1 10; do
    doc=$work/letter-$pages.txt
    for ((line = 1; line <= pages * 62; ++line)); do
        printf 'Line %4d of a %d-page benchmark letter: the quick brown fox jumps over the lazy dog.\r\n' \
            "$line" "$pages"
    done >"$doc"
    for ((run = 1; run <= runs; ++run)); do
        export QVIL_ROOT=$work/root-$pages-$run
        mkdir -p "$QVIL_ROOT"
        "$stage/QvilSetup" >/dev/null
        result=$("$driver" "$doc" 555-0102 | grep -E '^(Sent|Received|Times)')
        echo "$pages page(s), run $run: $(echo "$result" | tr '\n' ' ')"
    done
done
