#!/usr/bin/env bash
# Programs and runs without windows must not load Qt's GUI libraries, poppler or libcups at
# start: checks the shared libraries that the console programs and the platform's core record
# (readelf), and what each console program really loads on a run that draws nothing (the
# loader's own list). Their drawing halves are modules loaded on first use.
#   tools/tests/startup_libraries_test.sh <install folder>
set -uo pipefail
install=$1
failed=0
gui='libQt6Gui|libQt6Widgets|libQt6DBus|libQvilPlatform\.so|libcups|libpoppler'
# The clients of the engine server talk over a Unix socket of their own, without Qt Network.
forbidden="$gui|libQt6Network"

check_needed() {
    local file=$1 pattern=$2 needed
    needed=$(readelf -d "$file" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
    if [[ -z $needed ]]; then
        echo "FAIL: $file records no shared library (not built?)"
        failed=1
    elif grep -E "$pattern" <<<"$needed"; then
        echo "FAIL: $file records the libraries above"
        failed=1
    fi
}

check_loaded() {
    local label=$1 pattern=$2 loaded
    shift 2
    loaded=$(LD_DEBUG=libs "$@" 2>&1 </dev/null | sed -n 's/.*calling init: \(.*\)/\1/p')
    if [[ -z $loaded ]]; then
        echo "FAIL: the libraries the $label loaded could not be listed"
        failed=1
    elif grep -E "$pattern" <<<"$loaded"; then
        echo "FAIL: the $label loaded the libraries above"
        failed=1
    fi
}

check_needed "$install/lib/libQvilPlatformCore.so" "$forbidden"
check_needed "$install/Jobmirror" "$forbidden"
check_needed "$install/console" "$forbidden"
check_needed "$install/QvilPrintTo" "$forbidden"
# Every PDF sent starts a print request of the PDF viewer; only the viewer itself draws.
check_needed "$install/QvilPdfView" "$forbidden"
check_needed "$install/Telvox4" "$forbidden"
# Text and pictures print through the document printer module, without poppler or Qt Network.
check_needed "$install/lib/QvilPrint.so" 'libpoppler|libQt6Network|libcups'
# The main program has windows, but reaches the mail store and the SOAP client through their
# modules, loaded when the first object is made, and libtiff when the first fax image is read;
# it talks to the engine server without Qt Network.
mail='libgmime|libcurl|libpugixml|libpoppler|libcups|libtiff|libQt6Network'
check_needed "$install/QvilWzrd" "$mail"

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
export QVIL_ROOT=$root QT_QPA_PLATFORM=offscreen
"$install/QvilSetup" >/dev/null 2>&1 || { echo "FAIL: the set-up failed"; failed=1; }
check_loaded "spool copier" "$forbidden" "$install/Jobmirror"
check_loaded "imaging program without a page" "$forbidden" "$install/console" "spool;keep;silent;"
check_loaded "print helper with a missing document" "$forbidden" \
    "$install/QvilPrintTo" "$root/missing.pdf" QvilOutlook
check_loaded "PDF viewer with a bad command line" "$forbidden" "$install/QvilPdfView" /pt
check_loaded "engine's print processor without a job" "$forbidden" \
    "$install/Telvox4" /printjobs QvilOutlook
check_loaded "main program without a verb" "$mail|QvilOutlook\.so|QvilSoap\.so" "$install/QvilWzrd"
check_loaded "main program's verb that ends at once" "$mail|QvilOutlook\.so|QvilSoap\.so" \
    "$install/QvilWzrd" test

# A letter's print loads the document printer, not the renderer; a PDF's loads the renderer.
# Both go to a printer that does not exist, so nothing is spooled.
printf 'Dear Bob,\r\nthe meeting is at ten.\r\n' >"$root/letter.txt"
check_loaded "print helper with a letter" 'libpoppler|libQt6Network|QvilRender\.so' \
    "$install/QvilPrintTo" "$root/letter.txt" Nobody
printed=$(LD_DEBUG=libs "$install/QvilPrintTo" "$root/letter.txt" Nobody 2>&1 </dev/null)
if ! grep -q 'calling init: .*QvilPrint\.so' <<<"$printed"; then
    echo "FAIL: a letter's print did not load the document printer"
    failed=1
fi
printf '%%PDF-1.4\n' >"$root/report.pdf"
printed=$(LD_DEBUG=libs "$install/QvilPrintTo" "$root/report.pdf" Nobody 2>&1 </dev/null)
if ! grep -q 'calling init: .*QvilRender\.so' <<<"$printed"; then
    echo "FAIL: a PDF's print did not load the renderer"
    failed=1
fi

# The check itself: a run that draws loads the renderer and its libraries.
shown=$(LD_DEBUG=libs "$install/console" "$root/missing.tif" 2>&1 </dev/null)
if ! grep -q 'calling init: .*QvilRender\.so' <<<"$shown"; then
    echo "FAIL: a run that shows a window did not load the renderer"
    failed=1
fi
exit $failed
