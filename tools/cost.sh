#!/usr/bin/env bash
# What the README's commands cost on a fresh two-core machine: runs one of them from a clean
# clone of the current commit on CPUs 0 and 1 only, two build jobs, with an empty compiler
# cache of its own, and prints the wall and CPU time of each of its steps.
#   tools/cost.sh [test|demo] [--warm]
# test: the test command (tools/test.sh); demo: the main job (tools/demo.sh).
# --warm: then runs it once more from a new clean clone in the same folder (the unity builds'
# batch files name their sources by full path), with the compiler cache the first run filled,
# and prints that run's steps too.
# Set QVIL_COST_CPUS to measure on other CPUs (default 0,1).
set -euo pipefail
cd "$(dirname "$0")/.."
command=test
warm=0
for arg in "$@"; do
    case $arg in
    test | demo) command=$arg ;;
    --warm) warm=1 ;;
    *)
        echo "usage: tools/cost.sh [test|demo] [--warm]" >&2
        exit 2
        ;;
    esac
done
cpus=${QVIL_COST_CPUS:-0,1}
jobs=$(taskset -c "$cpus" nproc)
repo=$PWD
commit=$(git rev-parse HEAD)
work=$(mktemp -d -t qvil-cost.XXXXXX)
trap 'rm -rf "$work"' EXIT
[[ -n $(git status --porcelain --untracked-files=no) ]] &&
    echo "cost: the working tree has changes; measuring the commit $commit without them"

# One run in a fresh clone; prints its steps and returns its exit code.
run() {
    local title=$1 clone=$work/clone steps=$work/steps.$1
    rm -rf "$clone"
    git clone -q "$repo" "$clone"
    git -C "$clone" checkout -q "$commit"
    echo "cost: tools/$command.sh, $title, at $commit on CPUs $cpus ($jobs jobs), load $(cut -d' ' -f1-3 /proc/loadavg)"
    local start status=0
    start=$(date +%s)
    (
        cd "$clone"
        env CCACHE_DIR="$work/ccache" CMAKE_BUILD_PARALLEL_LEVEL="$jobs" QVIL_STEP_LOG="$steps" \
            taskset -c "$cpus" bash "tools/$command.sh" >"$work/$title.out" 2>&1
    ) || status=$?
    local total=$(($(date +%s) - start))
    tail -n 3 "$work/$title.out" | sed 's/^/  | /'
    # The run's folder goes with the script's end: what failed is shown here.
    grep -E '\*\*\*(Failed|Timeout|Exception)|^(tests|sanitizers).*FAILED' "$work/$title.out" |
        sed 's/^/  failed: /' || true
    printf '%-22s %8s %8s\n' step wall CPU
    awk -F'\t' -v total="$total" '{ printf "%-22s %7ss %7ss\n", $1, $2, $3; cpu += $3 }
        END { printf "%-22s %7ss %7ss\n", "all steps", total, cpu }' "$steps"
    printf 'cost: %s: %d min %d s in all, exit code %d\n' "$title" $((total / 60)) $((total % 60)) "$status"
    return "$status"
}

status=0
run cold || status=$?
if ((warm)); then
    run warm || status=$?
fi
exit "$status"
