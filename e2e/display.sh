# Sourced by the end-to-end scripts: a private Xvfb for one run.
# start_display DIR: starts Xvfb on a free display number (written to DIR/display, its log to
# DIR/xvfb.log), sets xvfb_pid and exports DISPLAY; calls the script's fail when it does not come up.
start_display() {
    local dir="$1" number=""
    Xvfb -displayfd 3 -screen 0 1024x768x24 -noreset -nolisten tcp 3>"$dir/display" >"$dir/xvfb.log" 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 50); do
        number=$(tr -d '[:space:]' <"$dir/display" 2>/dev/null || true)
        [ -n "$number" ] && break
        sleep 0.2
    done
    [ -n "$number" ] || fail "Xvfb did not start"
    export DISPLAY=":$number"
}
