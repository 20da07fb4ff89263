#!/usr/bin/env bash
# Checks that every #include "..." and every link between the suite's targets points down the
# layers of tools/layers.txt, and that every folder of code is in that table.
# Usage: tools/check_layers.sh [tree]   (default: this checkout)
# Prints one line for each use that runs upwards; exit status 1 when there is any.
set -uo pipefail
root=${1:-"$(dirname "$0")/.."}
cd "$root" || exit 2
table=tools/layers.txt
if [[ ! -f $table ]]; then
    echo "lint: $table is missing"
    exit 1
fi

# The files of a checkout as git knows them (committed or not, ignored ones left out); a tree
# that is no checkout of its own (a test's copy) is walked instead.
if [[ $(git rev-parse --show-toplevel 2>/dev/null) == "$(pwd -P)" ]]; then
    mapfile -t files < <(git ls-files -co --exclude-standard -- '*.cpp' '*.h' '*CMakeLists.txt')
else
    mapfile -t files < <(find . -path ./build -prune -o -type f \
        \( -name '*.cpp' -o -name '*.h' -o -name CMakeLists.txt \) -print | sed 's#^\./##')
fi
existing=()
for f in "${files[@]}"; do
    [[ -f $f ]] && existing+=("$f")
done

printf '%s\n' "${existing[@]}" | awk -v table="$table" '
function trim(s) { sub(/^[ \t]+/, "", s); sub(/[ \t]+$/, "", s); return s }

# The unit a path belongs to: the longest folder of the table that it lies in.
function unitOf(path,    best, u) {
    best = ""
    for (u in direct)
        if (index(path, u "/") == 1 && length(u) > length(best))
            best = u
    return best
}

# A path below its unit that passes through a "tests" folder.
function isTest(path, unit,    rest) {
    rest = substr(path, length(unit) + 2)
    return rest ~ /(^|\/)tests\//
}

# Everything u may use below it, following the table line by line.
function closure(u, from,    n, parts, i, v) {
    n = split(direct[u], parts, / +/)
    for (i = 1; i <= n; ++i) {
        v = parts[i]
        if (v == "" || ((from SUBSEP v) in below))
            continue
        below[from, v] = 1
        closure(v, from)
    }
}

function allowed(u, v, fromTest, toTest) {
    if (star[u])
        return 1
    if (toTest && !fromTest)
        return 0
    if (u == v)
        return 1
    if (fromTest && v == "tests/support")
        return 1
    return (u SUBSEP v) in below
}

function upward(where, u, v) {
    printf "lint: %s: %s may not use %s (tools/layers.txt)\n", where, u, v
    failed = 1
}

BEGIN {
    while ((getline line < table) > 0) {
        sub(/#.*/, "", line)
        if (line !~ /:/)
            continue
        u = trim(substr(line, 1, index(line, ":") - 1))
        rest = trim(substr(line, index(line, ":") + 1))
        if (rest == "*") {
            star[u] = 1
            rest = ""
        }
        direct[u] = rest
    }
    close(table)
    for (u in direct)
        closure(u, u)
}

{
    path = $0
    top = path
    sub(/\/.*/, "", top)
    if (path != top)
        folders[top] = 1
    if (path ~ /(^|\/)CMakeLists\.txt$/)
        cmake[++ncmake] = path
    else
        code[++ncode] = path
}

END {
    for (i = 1; i <= ncode; ++i) {
        path = code[i]
        u = unitOf(path)
        if (u == "") {
            printf "lint: %s: its folder is not in tools/layers.txt\n", path
            failed = 1
            continue
        }
        fromTest = isTest(path, u)
        n = 0
        while ((getline line < path) > 0) {
            ++n
            if (line !~ /^[ \t]*#[ \t]*include[ \t]*"/)
                continue
            target = line
            sub(/^[^"]*"/, "", target)
            sub(/".*/, "", target)
            top = target
            sub(/\/.*/, "", top)
            if (target == top || !(top in folders))
                continue # beside the file, or not ours
            v = unitOf(target)
            if (v == "") {
                printf "lint: %s:%d: %s is in no folder of tools/layers.txt\n", path, n, target
                failed = 1
            } else if (!allowed(u, v, fromTest, isTest(target, v))) {
                upward(path ":" n, u, isTest(target, v) ? "the tests of " v : v)
            }
        }
        close(path)
    }

    # The targets each folder makes, then the links between them.
    for (i = 1; i <= ncmake; ++i) {
        path = cmake[i]
        text = ""
        while ((getline line < path) > 0) {
            sub(/#.*/, "", line)
            text = text line "\n"
        }
        close(path)
        body[path] = text
        u = unitOf(path)
        while (match(text, /(qvil_add_library|qvil_add_test_binary|qvil_add_program|add_library|add_executable)\([ \t\n]*[A-Za-z0-9_]+/)) {
            call = substr(text, RSTART, RLENGTH)
            text = substr(text, RSTART + RLENGTH)
            name = call
            sub(/^[^(]*\([ \t\n]*/, "", name)
            if (u == "")
                continue
            unitOfTarget[name] = u
            testTarget[name] = call ~ /^qvil_add_test_binary/ || isTest(path, u)
        }
    }
    for (i = 1; i <= ncmake; ++i) {
        path = cmake[i]
        text = body[path]
        while (match(text, /(target_link_libraries|qvil_add_test_binary|qvil_add_program)\([^)]*\)/)) {
            call = substr(text, RSTART, RLENGTH)
            text = substr(text, RSTART + RLENGTH)
            linksOnly = call ~ /^target_link_libraries/
            sub(/^[^(]*\(/, "", call)
            sub(/\)$/, "", call)
            gsub(/[ \t\n]+/, " ", call)
            n = split(trim(call), words, / /)
            name = words[1]
            if (!(name in unitOfTarget))
                continue
            u = unitOfTarget[name]
            inLibs = linksOnly
            for (k = 2; k <= n; ++k) {
                w = words[k]
                if (w == "LIBS") { inLibs = 1; continue }
                if (w == "SOURCES") { inLibs = 0; continue }
                if (!inLibs || !(w in unitOfTarget) || w == name)
                    continue
                v = unitOfTarget[w]
                if (!allowed(u, v, testTarget[name], testTarget[w]))
                    upward(path ": " name " links " w, u, v)
            }
        }
    }
    exit failed
}'
