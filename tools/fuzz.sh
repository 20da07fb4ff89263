#!/usr/bin/env bash
# Builds the fuzz targets (preset "fuzz": clang with libFuzzer, AddressSanitizer and UBSan) and
# runs each for the given seconds (default 60), two at a time so the machine stays usable
# ($QVIL_FUZZ_JOBS sets another number).
# Usage: tools/fuzz.sh [seconds-per-target] [target ...]
# Seeds come from fuzz/corpus/<target> and are never changed; what a run learns is kept in
# build/fuzz/runs/<target>/corpus, and every crash, hang (over 1 s on its own; a run stops only
# at $QVIL_FUZZ_TIMEOUT seconds, default 10) or leak as a file in
# build/fuzz/findings/<target>/. Ends with one line per target: runs, coverage (edges, and
# features as libFuzzer counts them), findings.
set -uo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift || true
timeout=${QVIL_FUZZ_TIMEOUT:-10}
if ! [[ $seconds =~ ^[0-9]+$ ]] || ((seconds < 1)); then
    echo "usage: tools/fuzz.sh [seconds-per-target] [target ...]" >&2
    exit 2
fi
if ! command -v clang++-16 >/dev/null; then
    echo "fuzz: clang++-16 is missing (Debian: apt-get install clang-16 libclang-rt-16-dev)" >&2
    exit 1
fi

export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD} CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
cmake --preset fuzz >/dev/null || { echo "fuzz: FAILED (configure)"; exit 1; }
cmake --build --preset fuzz -j "${QVIL_BUILD_JOBS:-3}" || { echo "fuzz: FAILED (build)"; exit 1; }

bin=build/fuzz/fuzz
export LSAN_OPTIONS=suppressions=$PWD/fuzz/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}
if (($# > 0)); then
    targets=("$@")
else
    targets=()
    for dir in fuzz/corpus/*/; do targets+=("$(basename "$dir")"); done
fi

run_one() {
    local target=$1 seconds=$2 root=$PWD
    local work=$root/build/fuzz/runs/$target findings=$root/build/fuzz/findings/$target
    mkdir -p "$work/corpus" "$work/scratch" "$findings"
    # A busy machine stretches single inputs past a second now and then; the run goes on below
    # the time-out and keeps every input slower than a second, which recheck() times alone.
    local options=(-max_total_time="$seconds" -timeout="$timeout" -report_slow_units=1
        -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$findings/")
    [[ -f $root/fuzz/dict/$target.dict ]] && options+=(-dict="$root/fuzz/dict/$target.dict")
    # The scratch folder is the current folder: whatever an input names relatively lands there.
    (cd "$work/scratch" && "$root/$bin/${target}_fuzzer" "${options[@]}" "$work/corpus" \
        "$root/fuzz/corpus/$target" >"$work/log.txt" 2>&1)
}

# A slow input or time-out is a hang only when it takes over a second on its own, at its best
# of three in one process (the first run of a process also loads fonts and caches that no later
# input pays for); otherwise it is renamed "under-load-..." and not counted.
recheck() {
    local target=$1 root=$PWD file best
    for file in "build/fuzz/findings/$target"/slow-unit-* "build/fuzz/findings/$target"/timeout-*; do
        [[ -f $file ]] || continue
        best=$(cd "build/fuzz/runs/$target/scratch" && timeout 120 "$root/$bin/${target}_fuzzer" \
            -runs=1 "$root/$file" "$root/$file" "$root/$file" 2>&1 \
            | grep -oE 'in [0-9]+ ms' | grep -oE '[0-9]+' | sort -n | head -n 1)
        [[ -z $best ]] && best=120000
        if ((best <= 1000)); then
            mv "$file" "$(dirname "$file")/under-load-$(basename "$file")"
        else
            echo "fuzz: $target: $(basename "$file") takes $best ms on its own"
        fi
    done
}

declare -A before
for t in "${targets[@]}"; do
    if [[ ! -x $bin/${t}_fuzzer ]]; then
        echo "fuzz: no target $t" >&2
        exit 2
    fi
    mkdir -p "build/fuzz/findings/$t"
    recheck "$t"
    before[$t]=$(find "build/fuzz/findings/$t" -type f ! -name 'under-load-*' | wc -l)
done

# A few targets at once: the machine is shared.
jobs=${QVIL_FUZZ_JOBS:-2}
if ! [[ $jobs =~ ^[0-9]+$ ]] || ((jobs < 1)); then
    echo "fuzz: QVIL_FUZZ_JOBS must be a number of at least 1" >&2
    exit 2
fi
running=0
for t in "${targets[@]}"; do
    if ((running >= jobs)); then
        wait -n
        running=$((running - 1))
    fi
    echo "fuzz: running $t for ${seconds} s"
    run_one "$t" "$seconds" &
    running=$((running + 1))
done
wait

total=0
for t in "${targets[@]}"; do
    recheck "$t"
    log=build/fuzz/runs/$t/log.txt
    runs=$(grep -o 'stat::number_of_executed_units: [0-9]*' "$log" | tail -n 1 | grep -o '[0-9]*$')
    cov=$(grep -oE '\bcov: [0-9]+' "$log" | tail -n 1 | grep -oE '[0-9]+')
    ft=$(grep -oE '\bft: [0-9]+' "$log" | tail -n 1 | grep -oE '[0-9]+')
    found=$(($(find "build/fuzz/findings/$t" -type f ! -name 'under-load-*' | wc -l) - before[$t]))
    # A finding stops libFuzzer before its final statistics.
    [[ -z $runs ]] && runs=$(grep -oE '^#[0-9]+' "$log" | tail -n 1 | tr -d '#')
    total=$((total + found))
    echo "fuzz: $t: runs ${runs:-0}, coverage ${cov:-0} (features ${ft:-0}), findings $found"
done
((total == 0))
