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
cp /bin/sleep "$decoy_dir/Zelk_Updater" || exit 1
"$decoy_dir/Zelk_Updater" 600 &
decoy=$!
"$runner" "$tests" --gtest_filter=HelperEndToEnd.ALinkReachesARunningAgentAndStartsTheUpdater
status=$?
if ! kill "$decoy" 2>/dev/null; then
    echo "the process named Zelk_Updater outside the namespace ended early; the check proves nothing" >&2
    status=1
fi
wait "$decoy" 2>/dev/null
exit "$status"
