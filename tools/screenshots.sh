#!/usr/bin/env bash
# Makes the user guide's pictures of the main windows (docs/screenshots/*.png) from the real
# windows: on an X server of its own (Xvfb, on a free display), in a fresh world root, with the
# staged install folder. The windows are filled and driven through their controls with
# QvilWinCtl, as a person would, and each is cut out of the server's screen image.
#   tools/screenshots.sh [OUTPUT_FOLDER]     (default docs/screenshots)
# Needs a build of the install folder and QvilWinCtl:
#   tools/build.sh ci --target qvil_stage QvilWinCtl
set -euo pipefail
cd "$(dirname "$0")/.."
top=$PWD
out=${1:-docs/screenshots}
stage=$top/build/ci/QvilOffice
ctl=$top/build/ci/tools/QvilWinCtl
for need in "$stage/QvilWzrd" "$ctl"; do
    [[ -x $need ]] || { echo "screenshots: $need is missing; build it first (tools/build.sh ci --target qvil_stage QvilWinCtl)" >&2; exit 1; }
done
command -v Xvfb >/dev/null || { echo "screenshots: Xvfb is missing (tools/install-deps.sh installs it)" >&2; exit 1; }
mkdir -p "$out"
out=$(cd "$out" && pwd)

work=$(mktemp -d -t qvil-shots.XXXXXX)
export QVIL_ROOT=$work/root
mkdir -p "$QVIL_ROOT" "$work/fb"
unset QT_QPA_PLATFORM QVIL_WINDOW_DRIVER QVIL_DIALOG_SCRIPT
# The pictures are the same on every machine: one language, one time zone.
export LANG=C.UTF-8 LC_ALL=C.UTF-8 TZ=UTC

# The server writes its screen into a file (-fbdir), so no screenshot program is needed; it
# picks a free display itself (-displayfd), so it never meets another.
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -dpi 96 -nocursor -nolisten tcp -fbdir "$work/fb" \
    >"$work/xvfb.log" 2>&1 &
xvfb=$!
exec 3>&-
for _ in $(seq 100); do
    [[ -s $work/display ]] && break
    sleep 0.1
done
[[ -s $work/display ]] || { echo "screenshots: Xvfb did not start (see $work/xvfb.log)" >&2; exit 1; }
DISPLAY=:$(head -n1 "$work/display")
export DISPLAY

# Ends every program of this script's own world root, then the X server, however the script ends.
finish() {
    for environ in /proc/[0-9]*/environ; do
        if { tr '\0' '\n' <"$environ"; } 2>/dev/null | grep -qxF "QVIL_ROOT=$QVIL_ROOT"; then
            pid=${environ#/proc/}
            pid=${pid%/environ}
            if [[ $pid != "$$" ]]; then kill "$pid" 2>/dev/null || true; fi
        fi
    done
    kill "$xvfb" 2>/dev/null || true
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap finish EXIT

# Waits for a window of the caption to be shown, then runs a QvilWinCtl command on it.
on() { "$ctl" --caption "$1" --wait 60000 --shown "${@:2}" >/dev/null; }
# Cuts the window of the caption out of the screen into OUTPUT_FOLDER/NAME.png.
shoot() {
    local caption=$1 name=$2 info x y w h
    on "$caption" dump
    sleep 1 # the first paint after the last change
    info=$(xwininfo -name "$caption")
    x=$(awk '/Absolute upper-left X/ { print $NF }' <<<"$info")
    y=$(awk '/Absolute upper-left Y/ { print $NF }' <<<"$info")
    w=$(awk '/Width:/ { print $NF }' <<<"$info")
    h=$(awk '/Height:/ { print $NF }' <<<"$info")
    python3 "$top/tools/lib/grab_window.py" "$work/fb/Xvfb_screen0" "$x" "$y" "$w" "$h" \
        "$out/$name.png"
    echo "$out/$name.png ($caption, ${w}x$h)"
}

cd "$stage"
./QvilSetup --location=US >"$work/setup.log" 2>&1 ||
    { cat "$work/setup.log" >&2; echo "screenshots: the set-up failed" >&2; exit 1; }

# A fax in each direction first, so that the console has something to list: the tray files
# what the engine received; the send itself needs no window.
./Watchpost >"$work/tray.log" 2>&1 &
QT_QPA_PLATFORM=offscreen ./QvilWzrd "sendnow;;Bob Example#;555-0102#;$stage/Samples/FirstFax.txt#" \
    >"$work/sendnow.log" 2>&1 ||
    { cat "$work/sendnow.log" >&2; echo "screenshots: the first fax failed" >&2; exit 1; }
for _ in $(seq 120); do
    compgen -G "$QVIL_ROOT/documents/QvilOffice/Inbox/*.tif" >/dev/null && break
    sleep 1
done

# The wizard: its cover page step, then "Send a Fax..." with one recipient.
./QvilWzrd "new;;;;$stage/Samples/FirstFax.txt#" >"$work/wizard.log" 2>&1 &
cover="New Fax Wizard - Cover Page"
on "$cover" check chkCoverPage 1
on "$cover" selecttext cboCoverPage Standard
on "$cover" settext txtFaxSubject "Quarterly figures"
shoot "$cover" wizard-cover
on "$cover" click btnNext
send="Send a Fax..."
on "$send" settext txtRecipName "Bob Example"
on "$send" settext txtRecipFax "555-0102"
on "$send" click btnAdd
shoot "$send" wizard
on "$send" click btnCancel
"$ctl" --caption "$send" --wait 30000 waitgone >/dev/null

# The options, on their send and receive page.
./QvilWzrd "config;Routing" >"$work/options.log" 2>&1 &
shoot "QvilOffice Options" options
on "QvilOffice Options" click btnCancel

# The fax console, on its Inbox with the fax that came.
./QvilWzrd faxconsole >"$work/console.log" 2>&1
console="QvilOffice - Fax Console - Inbox"
shoot "$console" console
on "$console" close

# The desktop fax window. Its first start opens the wizard after the first-run set-up: that
# wizard is cancelled, then the window is given a document and a number.
./QvilDesktop >"$work/desktop.log" 2>&1 &
on "$cover" click btnCancel
"$ctl" --caption "$cover" --wait 30000 waitgone >/dev/null
# The window is usable again once the wizard it started has ended.
desktop="QvilOffice Desktop Fax"
for _ in $(seq 60); do
    on "$desktop" type TEXT_NUMBER "5550102" 2>/dev/null && break
    sleep 1
done
shoot "$desktop" desktop
