# Step marks for tools/cost.sh, sourced by the scripts it measures. With QVIL_STEP_LOG set,
# step_end appends one line to that file: the step's name, its wall seconds and the CPU seconds
# its child processes used (user and system, from the shell's own accounting of the children
# it waited for); without it, it does nothing.
_step_wall=0
_step_cpu=0
_step_now() {
    _step_wall=$(date +%s.%N)
    # Fields 16 and 17 of the shell's own stat line: its waited-for children's user and system
    # clock ticks.
    _step_cpu=$(awk -v hz="$(getconf CLK_TCK)" '{ sub(/^.*\) /, ""); print ($14 + $15) / hz }' "/proc/$$/stat")
}
step_start() { [[ -n ${QVIL_STEP_LOG:-} ]] && _step_now; return 0; }
step_end() {
    [[ -n ${QVIL_STEP_LOG:-} ]] || return 0
    local wall=$_step_wall cpu=$_step_cpu
    _step_now
    awk -v name="$1" -v w0="$wall" -v w1="$_step_wall" -v c0="$cpu" -v c1="$_step_cpu" \
        'BEGIN { printf "%s\t%.0f\t%.0f\n", name, w1 - w0, c1 - c0 }' >>"$QVIL_STEP_LOG"
}
