#!/usr/bin/env bash
# One lint for the git hook and CI: formatting of changed C++ files, no reference to the
# design documents' numbering in the tree, and no include or link that runs up the layers.
# Usage: tools/lint.sh [--fix] [base-revision]
set -uo pipefail
cd "$(dirname "$0")/.."
fix=0
if [[ ${1:-} == --fix ]]; then fix=1; shift; fi
base=${1:-}
status=0

if [[ -n $base ]]; then
    mapfile -t files < <(git diff --name-only --diff-filter=ACMR "$base" -- '*.cpp' '*.h')
else
    mapfile -t files < <(git ls-files -- '*.cpp' '*.h'; git ls-files --others --exclude-standard -- '*.cpp' '*.h')
fi
if command -v clang-format >/dev/null && ((${#files[@]})); then
    existing=()
    for f in "${files[@]}"; do
        [[ -f $f ]] && existing+=("$f")
    done
    # Batches of files on every core: one clang-format process a file cost a minute a run.
    if ((fix)); then
        printf '%s\0' "${existing[@]}" | xargs -0 -r -n 50 -P "$(nproc)" clang-format -i
    else
        unformatted=$(printf '%s\0' "${existing[@]}" |
            xargs -0 -r -n 50 -P "$(nproc)" clang-format --dry-run -Werror 2>&1 |
            sed -nE 's/^([^:]+):[0-9]+:[0-9]+: error: .*/\1/p' | sort -u)
        if [[ -n $unformatted ]]; then
            sed 's/^\(.*\)$/lint: \1 is not formatted (tools\/lint.sh --fix)/' <<<"$unformatted"
            status=1
        fi
    fi
fi

# Assembled from pieces, so this line does not match itself.
word=sp; word+=ec
pattern="Part [0-9]+\\.[0-9]+|piece-0[0-9]|shared/$word|\\b$word(ification)?\\b"
hits=$( { git grep -nIE "$pattern" -- . ':!*.lng' ':!*.md';
          git grep -nIE "$pattern" -- '*.md'; } 2>/dev/null | sort -u)
if [[ -n $hits ]]; then
    echo "lint: these lines refer to design documents; say what the code does instead:"
    echo "$hits"
    status=1
fi
# The install folder's language files and INI tables keep their CR LF line ends: an editor that
# saved one with LF line ends turns a whole file into one change and a merge into one conflict.
for f in $(git ls-files -- 'data/*.lng' 'data/*.ini'); do
    if grep -qv $'\r$' "$f"; then
        echo "lint: $f has lines without CR LF line ends (keep the file's CR LF)"
        status=1
    fi
done
# Every include and link points down the layers of tools/layers.txt.
tools/check_layers.sh || status=1
exit $status
