#!/usr/bin/env bash
# What the README's commands cost on a fresh two-core machine: runs one of them from a clean
# clone of the current commit on CPUs 0 and 1 only, two build jobs, and prints the wall and CPU
# time of each of its steps.
#   tools/cost.sh [test|demo] [--warm]
# test: the test command (tools/test.sh); demo: the main job (tools/demo.sh).
# Cold (the default): no compiler cache at all. --warm: a first run fills a compiler cache of
# its own, untimed; then a second clean clone runs with that cache and is measured.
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

# One run in a fresh clone; the step log goes to $2.
run() {
    local clone=$work/clone-$1
    git clone -q "$repo" "$clone"
    git -C "$clone" checkout -q "$commit"
    local cache_env=(CCACHE_DISABLE=1)
    ((warm)) && cache_env=(CCACHE_DIR=$work/ccache)
    (
        cd "$clone"
        env "${cache_env[@]}" CMAKE_BUILD_PARALLEL_LEVEL="$jobs" QVIL_STEP_LOG="$2" \
            taskset -c "$cpus" bash "tools/$command.sh" >"$work/$1.out" 2>&1
    )
}

if ((warm)); then
    echo "cost: filling the compiler cache with a first run..."
    run fill "$work/fill.steps" || true
fi
echo "cost: tools/$command.sh at $commit on CPUs $cpus ($jobs jobs), $( ((warm)) && echo warm || echo cold)..."
start=$(date +%s)
status=0
run measured "$work/steps" || status=$?
total=$(($(date +%s) - start))
tail -n 3 "$work/measured.out" | sed 's/^/  | /'
printf '%-22s %8s %8s\n' step wall CPU
awk -F'\t' '{ printf "%-22s %7ss %7ss\n", $1, $2, $3; cpu += $3 } END { printf "%-22s %7ss %7ss\n", "all steps", "'"$total"'", cpu }' "$work/steps"
printf 'cost: %d min %d s in all, exit code %d\n' $((total / 60)) $((total % 60)) "$status"
exit "$status"
