# Sourced by the fake desktop tools: appends one line to $ZELK_FAKE_TOOLS_LOG
# naming the tool and its arguments, separated by the unit separator (0x1f),
# so that blanks inside an argument stay visible. The line end is written
# last: a reader takes only whole lines as calls.
zelk_record() {
    [ -n "$ZELK_FAKE_TOOLS_LOG" ] || return 0
    {
        printf '%s' "$1"
        shift
        for arg in "$@"; do printf '\037%s' "$arg"; done
        printf '\n'
    } >>"$ZELK_FAKE_TOOLS_LOG"
}
