#!/usr/bin/env bash
# Installs exactly the Debian 12 packages that the build and the tests use.
# Later work adds its libraries here; nothing else installs anything.
set -euo pipefail

packages=(
    # toolchain
    g++ cmake ninja-build ccache lld pkg-config clang-format
    # libraries
    qt6-base-dev libsqlite3-dev libtiff-dev libspandsp-dev libpoppler-private-dev
    # the SOAP client and the web service stand-in; sending mail over SMTP
    libcurl4-openssl-dev libpugixml-dev libcpp-httplib-dev libssl-dev
    # the mail store's MIME messages
    libgmime-3.0-dev
    # fixed, metric-compatible fonts for deterministic page rendering
    fonts-liberation
    # printing from other programs and on the machine's printers: the scheduler and its
    # commands, and the library the suite talks to it through
    cups cups-daemon cups-client libcups2-dev
    # scanning: SANE's scanimage, and with it the backends (its "test" scanner serves the tests)
    sane-utils
    # tests; poppler's tools read the PDFs that reach the machine's printers; the check that
    # each file compiles on its own, and the tests' own helper processes
    libgtest-dev libgmock-dev poppler-utils python3
    # a private session bus for the tray's notification tests
    dbus-daemon
    # a display of the tests' own with a notification area, for the tray's icon and menu tests
    xvfb trayer libxcb1-dev
    # the fax sounds: played through the desktop's sound server (paplay); the tests play into
    # a null sink of a sound server they start
    pulseaudio pulseaudio-utils
    # the converters of office documents and web pages, so their printing is tested too
    libreoffice-writer-nogui libreoffice-calc-nogui chromium
    # the file manager's way to run a desktop file, and the desktop file check
    libglib2.0-bin desktop-file-utils
    # handing a file to the user's own mail program as an attachment (xdg-email)
    xdg-utils
    # the peer tool of the console view bench (tiffcp)
    libtiff-tools
)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
    sudo_cmd=()
    [[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
    export DEBIAN_FRONTEND=noninteractive
    "${sudo_cmd[@]}" apt-get update -q
    "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
