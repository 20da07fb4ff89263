#!/usr/bin/env bash
# Installs what the build needs, builds, and runs every test. Lists each skipped test with
# the reason it gave, and ends with one "tests: N passed, N failed, N skipped" line.
set -uo pipefail
cd "$(dirname "$0")/.."
source tools/lib/steps.sh
step_start
preset=${QVIL_PRESET:-ci}
step=${QVIL_SANITIZER_STEP:-parsers}
case $step in
parsers | full | fuzz | 0) ;;
*)
    echo "tests: FAILED (QVIL_SANITIZER_STEP is \"$step\"; it takes parsers, full, fuzz or 0)"
    exit 1
    ;;
esac
tools/install-deps.sh || { echo "tests: FAILED (dependencies)"; exit 1; }
step_end dependencies
tools/lint.sh || { echo "tests: FAILED (lint)"; exit 1; }
step_end lint
# The CUPS queue's tests need the scheduler. A fresh machine (CI runs as root) has it installed
# but not started; where it cannot run, those tests say so and are skipped.
# The tests of the machine's printers print to destinations that write files, which CUPS
# allows only when its files configuration says so; a running scheduler reads it again.
cups_files=/etc/cups/cups-files.conf
if [[ $(id -u) -eq 0 && -f $cups_files ]] && ! grep -qE '^[[:space:]]*FileDevice[[:space:]]+Yes' "$cups_files"; then
    echo "FileDevice Yes" >>"$cups_files"
    if [[ -s /run/cups/cupsd.pid ]] && lpstat -r 2>/dev/null | grep -q "scheduler is running"; then
        kill -HUP "$(cat /run/cups/cupsd.pid)" || true
        for _ in $(seq 50); do
            sleep 0.2
            lpstat -r 2>/dev/null | grep -q "scheduler is running" && break
        done
    fi
fi
if ! lpstat -r 2>/dev/null | grep -q "scheduler is running"; then
    if [[ $(id -u) -eq 0 ]] && command -v cupsd >/dev/null; then
        cupsd || echo "test: cupsd could not be started"
        for _ in $(seq 50); do
            lpstat -r 2>/dev/null | grep -q "scheduler is running" && break
            sleep 0.2
        done
    else
        echo "test: CUPS is not running; the CUPS queue's tests are skipped"
    fi
fi
step_end "CUPS start"
# The build script marks its own steps.
tools/build.sh "$preset" || { echo "tests: FAILED (build)"; exit 1; }

# The sanitizer build (AddressSanitizer and UBSan; any finding fails its test), run by default:
# every fuzz target replays its seed corpus, a regression check for each input that once broke a
# parser, and the unit tests of the parsers' libraries run there too. QVIL_SANITIZER_STEP picks
# the scope: "parsers" (the default), "full" (the unit tests of every library; not the
# end-to-end tests nor the imaging tests, which drive the real converters), "fuzz" (the corpora
# only: no test binary, so no second build of the whole staged install folder), or 0 (off).
# It is built beside the main tests, at the lowest priority: those mostly wait on the programs
# they start, and would leave the CPUs half idle.
asan_build=""
if [[ $preset != asan && $step != 0 ]]; then
    asan_targets=(qvil_fuzzers)
    asan_select=(-L '^fuzz$')
    case $step in
    parsers)
        asan_tests=(platform_tests foundation_tests faxtiff_tests native_tests import_tests
            outlook_tests main_services_tests telvox_tests)
        asan_targets+=("${asan_tests[@]}")
        asan_select=(-L "^(fuzz|$(IFS='|'; echo "${asan_tests[*]}"))\$")
        ;;
    full)
        asan_targets=(all)
        asan_select=(-LE '^(e2e_tests|imaging_tests)$')
        ;;
    esac
    asan_build_log=$(mktemp)
    # Through the build script, so that clones in other folders share the compiler cache here too.
    nice -n 19 tools/build.sh asan --target "${asan_targets[@]}" >"$asan_build_log" 2>&1 &
    asan_build=$!
fi

step_start
log=$(mktemp)
junit=$(mktemp)
trap 'rm -f "$log" "$junit"' EXIT
# Most tests wait on the programs they start: on two CPUs eight at a time take a third less
# time than four, and the CPUs are still almost half idle (measured: 184 s against 278 s for
# the whole suite, six took 203 s; four took a third less than two).
# The check that each file compiles on its own runs beside them, at the lowest priority, for
# most of the run: it has a place of its own, so eight tests still run at a time.
test_jobs=$(nproc)
((test_jobs < 8)) && test_jobs=8
((test_jobs += 1))
ctest --preset "$preset" -j "$test_jobs" --output-junit "$junit" 2>&1 | tee "$log"
status=${PIPESTATUS[0]}
step_end tests
summary=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests failed out of [0-9]+' "$log" | tail -n 1)
if [[ -z $summary ]]; then
    [[ -n $asan_build ]] && wait "$asan_build"
    echo "tests: FAILED (no test ran)"
    exit 1
fi
# A skipped GoogleTest prints "file:line: Skipped" and then its reason on the next line.
skips=$(awk '
    /<testcase / { match($0, /name="[^"]*"/); name = substr($0, RSTART + 6, RLENGTH - 7); reason = ""; skip = 0; next }
    /<skipped / { skip = 1; next }
    skip && /: Skipped$/ { getline; reason = $0; next }
    skip && /<\/testcase>/ { print "skipped: " name " (" (reason == "" ? "no reason given" : reason) ")"; skip = 0 }
' "$junit")
[[ -n $skips ]] && echo "$skips"

# What each scope costs on two cores is in docs/DEVELOPING.md.
sanitizers=""
if [[ -n $asan_build ]]; then
    asan_log=$(mktemp)
    sanitizers="FAILED (build)"
    wait "$asan_build"
    asan_built=$?
    cat "$asan_build_log"
    rm -f "$asan_build_log"
    if ((asan_built == 0)); then
        step_start
        # These wait on their children too: on two CPUs four at a time take 46 s, two 67 s.
        asan_jobs=$(nproc)
        ((asan_jobs < 4)) && asan_jobs=4
        LSAN_OPTIONS=suppressions=$PWD/fuzz/lsan.supp UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
            ctest --preset asan -j "$asan_jobs" "${asan_select[@]}" >"$asan_log" 2>&1
        asan_status=$?
        step_end "sanitizer tests"
        asan_summary=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests failed out of [0-9]+' "$asan_log" | tail -n 1)
        ((asan_status != 0)) && tail -n 300 "$asan_log"
        sanitizers=${asan_summary:-"FAILED (no test ran)"}
        ((asan_status == 0)) && [[ -n $asan_summary ]] || status=1
    else
        status=1
    fi
    rm -f "$asan_log"
fi
skipped=$(grep -c '^skipped: ' <<<"$skips")
failed=$(sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\1/' <<<"$summary")
total=$(sed -E 's/.* tests failed out of ([0-9]+).*/\1/' <<<"$summary")
# Both summaries come last, where a reader of the log looks.
[[ -n $sanitizers ]] && echo "sanitizers ($step): $sanitizers"
echo "tests: $((total - failed - skipped)) passed, $failed failed, $skipped skipped"
exit "$status"
