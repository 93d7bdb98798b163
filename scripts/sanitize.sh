#!/usr/bin/env bash
# Builds the project with sanitizers into a folder of its own and runs the
# test programs there, except those that drive the browser engine or an X
# server (labels engine and x11).
#   scripts/sanitize.sh                     AddressSanitizer and UBSan (CI runs this)
#   scripts/sanitize.sh thread              ThreadSanitizer (by hand)
# The folder is ${SANITIZE_BUILD_DIR:-build-sanitize-<kind>}. Any report fails
# the test that caused it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
kind=${1:-address,undefined}
build=${SANITIZE_BUILD_DIR:-$root/build-sanitize-${kind//,/-}}

# Line tables are enough for the reports and keep the links short; timings
# under sanitizers mean nothing, so the benchmarks are left out.
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZELK_SANITIZE="$kind" \
  -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DCMAKE_C_FLAGS_DEBUG=-g1 -DZELK_BUILD_BENCH=OFF \
  -DZELK_WERROR="${ZELK_WERROR:-OFF}"
cmake --build "$build" -j"$(nproc)"

# OpenSSL is built without frame pointers: only the slow unwinder follows a
# leak's stack out of libcrypto to curl_global_init, where the suppression
# looks for it.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=1:fast_unwind_on_malloc=0
export LSAN_OPTIONS=suppressions=$root/scripts/lsan-suppressions.txt:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# The programs end with _exit while workers may still run (no destructor may
# pull objects from under them), and death tests fork threaded processes:
# unjoined threads at exit are by design, races are not.
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:report_thread_leaks=0:suppressions=$root/scripts/tsan-suppressions.txt
# Under ThreadSanitizer the single-threaded binary diff runs far past its
# time-outs on large contents; those suites have no threads to check.
exclude=()
if [[ $kind == thread ]]; then
  exclude=(-E '^(Contents/|BsdiffFailureTest\.FullDisk)')
fi
cd "$build"
ctest --output-on-failure -j"$(nproc)" --timeout 900 -LE '^(engine|x11)$' "${exclude[@]}"
