#!/usr/bin/env bash
# Start-up of the console programs against a minimal Qt Core program built the same way: each
# run alternates with the minimal program; prints the median wall and CPU milliseconds of each,
# the ratio to the minimal program (the goal: at most 2), the shared libraries each loads and
# the dynamic loader's relocations.
#   bench/startup.sh [build folder, default build/ci] [runs, default 30]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/ci}
runs=${2:-30}
cmake --build "$build" --target startup_bench >/dev/null

install=$PWD/$build/QvilOffice
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export QVIL_ROOT=$work/root QT_QPA_PLATFORM=offscreen
"$install/QvilSetup" >/dev/null
tab=$'\t'
# Each program on a path that starts, finds nothing to do and ends.
cat >"$work/commands" <<END
minimal Qt Core program${tab}$PWD/$build/bench/startup_minimal
spool copier, no job${tab}$install/Jobmirror
imaging program, no page${tab}$install/console${tab}spool;keep;silent;
document printer, no document${tab}$install/QvilPrintTo${tab}$work/missing.pdf${tab}QvilOutlook
PDF viewer, bad request${tab}$install/QvilPdfView${tab}/pt
engine client, no job${tab}$install/Telvox4${tab}/printjobs${tab}QvilOutlook
minimal Qt Widgets program${tab}$PWD/$build/bench/startup_minimal_gui
main program, no verb${tab}$install/QvilWzrd
main program, verb "test"${tab}$install/QvilWzrd${tab}test
END

"$build/bench/startup_bench" "$runs" "$work/commands"

echo
printf '%-34s %6s %12s %12s\n' program libs relocations relative
while IFS=$'\t' read -r label program args; do
    IFS=$'\t' read -r -a words <<<"$args"
    libs=$(ldd "$program" | grep -c '=>\|ld-linux')
    stats=$(LD_DEBUG=statistics "$program" "${words[@]}" 2>&1 >/dev/null </dev/null || true)
    relocs=$(awk '/final number of relocations:/ { n = $NF } END { print n + 0 }' <<<"$stats")
    relative=$(awk '/number of relative relocations:/ { n = $NF } END { print n + 0 }' <<<"$stats")
    printf '%-34s %6s %12s %12s\n' "$label" "$libs" "$relocs" "$relative"
done <"$work/commands"
echo "runs: $runs each, load: $(cut -d' ' -f1-3 /proc/loadavg), cores: $(nproc)"
