#!/usr/bin/env bash
# Programs without windows must not load Qt's GUI libraries or libcups at start: checks the
# shared libraries that the spool copier and the platform's core record (readelf), and what the
# spool copier really loads when it runs (the loader's own list).
#   tools/tests/startup_libraries_test.sh <install folder>
set -uo pipefail
install=$1
failed=0
forbidden='libQt6Gui|libQt6Widgets|libQt6Network|libQt6DBus|libQvilPlatform\.so|libcups|libpoppler'

check_needed() {
    local file=$1 needed
    needed=$(readelf -d "$file" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
    if [[ -z $needed ]]; then
        echo "FAIL: $file records no shared library (not built?)"
        failed=1
    elif grep -E "$forbidden" <<<"$needed"; then
        echo "FAIL: $file records the libraries above"
        failed=1
    fi
}

check_needed "$install/lib/libQvilPlatformCore.so"
check_needed "$install/Jobmirror"

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
loaded=$(QVIL_ROOT=$root QT_QPA_PLATFORM=offscreen LD_DEBUG=libs "$install/Jobmirror" 2>&1 \
    | sed -n 's/.*calling init: \(.*\)/\1/p')
if [[ -z $loaded ]]; then
    echo "FAIL: the spool copier's loaded libraries could not be listed"
    failed=1
elif grep -E "$forbidden" <<<"$loaded"; then
    echo "FAIL: the spool copier loaded the libraries above"
    failed=1
fi
exit $failed
