#!/usr/bin/env bash
# The converters' share of the send path: an office document and a web page, each sent with
# "sendnow" in a fresh world root (time until the main program has handed the fax to the
# engine), against the converter alone turning the same file into PDF, in one run.
#   bench/converted_fax.sh [build folder] [runs]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/ci}
runs=${2:-3}
stage=$build/QvilOffice
driver=$build/tools/QvilFirstFax
export QT_QPA_PLATFORM=offscreen
for tool in /usr/bin/soffice /usr/bin/chromium; do
    [[ -x $tool ]] || { echo "converted_fax: $tool is not installed (tools/install-deps.sh)"; exit 1; }
done
work=$(mktemp -d -t qvil-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
if [[ -z ${XDG_RUNTIME_DIR:-} ]]; then
    export XDG_RUNTIME_DIR=$work/run
    mkdir -m 700 "$XDG_RUNTIME_DIR"
fi

# Two pages each: a letter saved by the office program, and a web page with a table.
cat >"$work/letter.fodt" <<'DOC'
<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
 xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"
 office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.text">
<office:automatic-styles><style:style style:name="P2" style:family="paragraph">
<style:paragraph-properties fo:break-before="page"/></style:style></office:automatic-styles>
<office:body><office:text><text:p>Dear customer, this is the first page.</text:p>
<text:p text:style-name="P2">And this is the second page.</text:p></office:text></office:body>
</office:document>
DOC
soffice -env:UserInstallation="file://$work/profile-make" --headless --norestore \
    --convert-to docx --outdir "$work" "$work/letter.fodt" >/dev/null 2>&1
cat >"$work/prices.html" <<'DOC'
<html><body><h1>Price list</h1><table border="1" style="page-break-after: always">
<tr><th>Item</th><th>Price</th></tr><tr><td>Paper</td><td>4.50</td></tr></table>
<h1>Terms</h1><p>Second page.</p></body></html>
DOC

now_ms() { date +%s%3N; }
root_arg=()
[[ $(id -u) -eq 0 ]] && root_arg=(--no-sandbox)
convert_alone() { # file run
    local out=$work/alone-$2
    rm -rf "$out"
    mkdir -p "$out"
    case $1 in
    *.docx) soffice -env:UserInstallation="file://$out/profile" --headless --norestore \
        --convert-to pdf --outdir "$out" "$1" >/dev/null 2>&1 ;;
    *.html) chromium "${root_arg[@]}" --headless --disable-gpu --user-data-dir="$out/profile" \
        --no-first-run --no-pdf-header-footer --print-to-pdf="$out/page.pdf" "file://$1" \
        >/dev/null 2>&1 ;;
    esac
}

for doc in "$work/letter.docx" "$work/prices.html"; do
    ours=0 alone=0
    for ((run = 1; run <= runs; ++run)); do
        export QVIL_ROOT=$work/root-$(basename "$doc")-$run
        mkdir -p "$QVIL_ROOT"
        "$stage/QvilSetup" >/dev/null
        ran=$("$driver" "$doc" 555-0102 | sed -nE 's/.*QvilWzrd ran ([0-9]+) ms.*/\1/p')
        [[ -n $ran ]] || { echo "converted_fax: the fax of $doc was not sent"; exit 1; }
        start=$(now_ms)
        convert_alone "$doc" "$run"
        took=$(($(now_ms) - start))
        echo "$(basename "$doc"), run $run: sendnow to the engine $ran ms; converter alone $took ms"
        ours=$((ours + ran)) alone=$((alone + took))
    done
    awk -v o="$ours" -v a="$alone" -v n="$runs" -v d="$(basename "$doc")" \
        'BEGIN { printf "%s: mean %.0f ms against %.0f ms, ratio %.2f\n", d, o / n, a / n, o / a }'
done
