#!/usr/bin/env bash
# What the programs that stay for the session cost while nothing happens: starts them in a
# fresh world root, lets them settle, then prints per program the CPU time (user + system, all
# threads) and the wake-ups (voluntary + involuntary context switches, all threads) over the
# measured seconds. The goal: 0 ms (within the clock tick) and at most one wake-up a second.
#   bench/idle.sh [build folder, default build/ci] [seconds, default 60]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/ci}
seconds=${2:-60}
settle=${IDLE_SETTLE_SECONDS:-5}

install=$build/QvilOffice
[[ $install == /* ]] || install=$PWD/$install
work=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do
        kill -TERM "$pid" 2>/dev/null || true
    done
    sleep 1
    for pid in "${pids[@]}"; do
        kill -KILL "$pid" 2>/dev/null || true
    done
    # What the programs started on demand (an engine server, a fax service) ends with them.
    for pid in $(root_pids); do
        kill -KILL "$pid" 2>/dev/null || true
    done
    rm -rf "$work"
}
trap cleanup EXIT
export QVIL_ROOT=$work/root QT_QPA_PLATFORM=offscreen QVIL_NO_DESKTOP_OPEN=1
# The tray needs no notification service: without one it records what it would show.
unset DBUS_SESSION_BUS_ADDRESS
"$install/QvilSetup" >/dev/null

# The processes of this world root (their environment names it).
root_pids() {
    local pid
    for pid in $(pgrep -u "$(id -u)" . || true); do
        if tr '\0' '\n' 2>/dev/null <"/proc/$pid/environ" | grep -qxF "QVIL_ROOT=$QVIL_ROOT"; then
            echo "$pid"
        fi
    done
}

start() {
    "$@" </dev/null >>"$work/output.log" 2>&1 &
    pids+=($!)
}
start "$install/Telvox4"
start "$install/FaxService"
start "$install/MailStore"
start "$install/InterfaxService" serve --http-port 0 --https-port 0
start "$install/Jobcatch"
start "$install/Watchpost"
sleep "$settle"

programs=(Watchpost Jobcatch Telvox4 FaxService MailStore InterfaxService)
declare -A pid_of
for pid in $(root_pids); do
    name=$(cat "/proc/$pid/comm" 2>/dev/null || true)
    for program in "${programs[@]}"; do
        # The kernel keeps the first 15 characters of a program's name.
        [[ $name == "${program:0:15}" ]] && pid_of[$program]=$pid
    done
done

# CPU ticks and context switches of all of a process's threads.
sample() {
    local pid=$1 ticks=0 switches=0 task stat fields
    for task in /proc/"$pid"/task/*; do
        stat=$(cat "$task/stat" 2>/dev/null) || continue
        # Fields after the command's closing parenthesis: utime is the 12th, stime the 13th.
        read -r -a fields <<<"${stat##*) }"
        ticks=$((ticks + fields[11] + fields[12]))
        switches=$((switches + $(awk '/ctxt_switches/ { n += $2 } END { print n + 0 }' \
            "$task/status" 2>/dev/null || echo 0)))
    done
    echo "$ticks $switches"
}

declare -A before
for program in "${programs[@]}"; do
    [[ -n ${pid_of[$program]:-} ]] && before[$program]=$(sample "${pid_of[$program]}")
done
sleep "$seconds"

hz=$(getconf CLK_TCK)
printf '%-16s %8s %8s %14s %8s\n' program pid "CPU ms" "wake-ups/s" threads
for program in "${programs[@]}"; do
    pid=${pid_of[$program]:-}
    if [[ -z $pid || ! -d /proc/$pid ]]; then
        printf '%-16s %8s %8s %14s %8s\n' "$program" - "not running" - -
        continue
    fi
    read -r t0 s0 <<<"${before[$program]}"
    read -r t1 s1 <<<"$(sample "$pid")"
    threads=$(ls "/proc/$pid/task" | wc -l)
    printf '%-16s %8s %8d %14.2f %8d\n' "$program" "$pid" $(((t1 - t0) * 1000 / hz)) \
        "$(awk -v n=$((s1 - s0)) -v s="$seconds" 'BEGIN { print n / s }')" "$threads"
done
echo "seconds: $seconds, load: $(cut -d' ' -f1-3 /proc/loadavg), cores: $(nproc)"
