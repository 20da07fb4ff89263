#!/usr/bin/env bash
# The layer check of tools/lint.sh on copies of the tree: the tree as it is passes, and each
# planted use that runs upwards (or sideways, or into test code, or from a folder the table
# does not know) fails with a line that names it.
# Usage: tools/tests/lint_layers_test.sh [source-tree]
set -uo pipefail
src=$(cd "${1:-"$(dirname "$0")/../.."}" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/lint_layers_test.XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0

# A fresh copy of the tree's code, CMake files and the layer table and check.
copy_tree() {
    local to=$1
    mkdir -p "$to"
    (cd "$src" && find . -path ./build -prune -o -path ./.git -prune -o -type f \
        \( -name '*.cpp' -o -name '*.h' -o -name CMakeLists.txt \) -print0 |
        tar --null -T - -cf -) | tar -xf - -C "$to" || return 1
    mkdir -p "$to/tools"
    cp "$src/tools/layers.txt" "$src/tools/check_layers.sh" "$to/tools/"
}

# run_case NAME EXPECTED-STATUS EXPECTED-TEXT PLANT-COMMAND...
run_case() {
    local name=$1 want=$2 text=$3
    shift 3
    local tree="$work/$name"
    copy_tree "$tree" || { echo "FAIL $name: cannot copy the tree"; failures=$((failures + 1)); return; }
    (cd "$tree" && "$@") || { echo "FAIL $name: cannot plant"; failures=$((failures + 1)); return; }
    local out status
    out=$(cd "$tree" && bash tools/check_layers.sh 2>&1)
    status=$?
    if [[ $status -ne $want ]]; then
        echo "FAIL $name: status $status, expected $want"
        echo "$out" | head -20
        failures=$((failures + 1))
    elif [[ -n $text && $out != *"$text"* ]]; then
        echo "FAIL $name: no line with \"$text\" in:"
        echo "$out" | head -20
        failures=$((failures + 1))
    else
        echo "ok   $name"
    fi
    rm -rf "$tree"
}

plant() { # plant FILE LINE...
    local file=$1
    shift
    mkdir -p "$(dirname "$file")"
    printf '%s\n' "$@" >>"$file"
}

run_case clean-tree 0 "" true
run_case upward-include 1 "foundation/Planted.cpp:2: foundation may not use rendering" \
    plant foundation/Planted.cpp '// planted' '#include "rendering/FaxJob.h"'
run_case outside-uses-foundation 1 "outside/imaging/Planted.cpp:1: outside/imaging may not use foundation" \
    plant outside/imaging/Planted.cpp '#include "foundation/mLogger.h"'
run_case sideways-between-outside-libraries 1 "outside/telvox may not use outside/soap" \
    plant outside/telvox/Planted.cpp '#include "outside/soap/SoapClient.h"'
run_case platform-header-includes-foundation 1 "platform/core/Planted.h:1: platform may not use foundation" \
    plant platform/core/Planted.h '#include "foundation/CWinReg.h"'
run_case wizard-includes-the-shell 1 "wizard may not use wizard_main" \
    plant wizard/Planted.cpp '#include "wizard_main/mMisc_Main.h"'
run_case services-include-the-shell 1 "main_services may not use wizard_main" \
    plant main_services/Planted.cpp '#include "wizard_main/Init.h"'
run_case library-includes-test-code 1 "rendering/Planted.cpp:1: rendering may not use tests/support" \
    plant rendering/Planted.cpp '#include "tests/support/WorldRootTest.h"'
run_case tests-use-what-their-library-may 0 "" \
    plant rendering/tests/Planted_test.cpp '#include "foundation/mLogger.h"' \
    '#include "outside/imaging/tests/SpoolPages.h"' '#include "tests/support/WorldRootTest.h"' \
    '#include "rendering/FaxJob.h"' '#include "SamplePages.h"'
run_case upward-link 1 "foundation links rendering: foundation may not use rendering" \
    plant foundation/CMakeLists.txt 'target_link_libraries(foundation PRIVATE rendering)'
run_case upward-link-of-a-test-binary 1 "imaging_tests links foundation: outside/imaging may not use foundation" \
    plant outside/imaging/CMakeLists.txt 'qvil_add_test_binary(imaging_tests LIBS imaging foundation)'
run_case folder-missing-from-the-table 1 "newsubsystem/Thing.cpp: its folder is not in tools/layers.txt" \
    plant newsubsystem/Thing.cpp '#include "foundation/mLogger.h"'

if ((failures)); then
    echo "$failures case(s) failed"
    exit 1
fi
