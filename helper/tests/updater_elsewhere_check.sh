#!/bin/sh
# A link reaches the agent and starts the updater while another process named
# as the updater runs on the machine outside the test's PID namespace, where
# the agent would otherwise take it for a running updater and start none.
#   updater_elsewhere_check.sh RUNNER HELPER_TESTS
set -u
runner=$1
tests=$2
decoy_dir=$(mktemp -d) || exit 1
trap 'rm -rf "$decoy_dir"' EXIT
# A shell under the updater's name that outlives the polite ends (SIGTERM)
# which other programs' tests on the machine send to updaters by name.
cp /bin/sh "$decoy_dir/Zelk_Updater" || exit 1
"$decoy_dir/Zelk_Updater" -c 'trap "" TERM INT HUP; while :; do sleep 1; done' &
decoy=$!
"$runner" "$tests" --gtest_filter=HelperEndToEnd.ALinkReachesARunningAgentAndStartsTheUpdater
status=$?
if ! kill -KILL "$decoy" 2>/dev/null; then
    echo "the process named Zelk_Updater outside the namespace was ended by another program; nothing was checked" >&2
    status=77  # skipped
fi
wait "$decoy" 2>/dev/null
exit "$status"
