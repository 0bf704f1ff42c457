#!/usr/bin/env bash
# The test phase of scripts/test.sh, which runs it in a network namespace of its own (see there):
# brings loopback up, starts a private headless X display, and runs the tests of the plain build,
# of the AddressSanitizer build, CORES at a time, and those of the executables TSAN_TEST... of the
# ThreadSanitizer build. Fails when a test failed or, unless CORVISTO_ALLOW_SKIPS=1, was skipped.
# Usage: scripts/lib/test-phase.sh CORES TSAN_TEST...
set -euo pipefail
cd "$(dirname "$0")/../.."
cores=$1
shift
tsan_tests=("$@")

if [ "${CORVISTO_NETWORK_SEAL:-none}" != none ]; then
    ip link set lo up
    echo "== Sealed from the network: the tests' interfaces are" \
        "$(ip -brief link | awk '{ print $1 }' | paste -sd ' ') =="
fi
runtime=$(mktemp -d)
chmod 700 "$runtime"
source scripts/lib/process-groups.sh
start_xvfb 1280x1024x24

export XDG_RUNTIME_DIR="$runtime"
export QT_QPA_PLATFORM=xcb
# Without a session bus, Qt's D-Bus connection attempt leaks inside libdbus.
export DBUS_SESSION_BUS_ADDRESS=disabled:
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export LSAN_OPTIONS="print_suppressions=0 suppressions=$PWD/scripts/lsan-suppressions.txt"
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# Every process writes its reports to a file of its own: a race in a child that a test started
# (the viewer, say) would otherwise end in that test's pipe, unseen. Qt, GLib and xcb are not built
# with ThreadSanitizer, which therefore cannot see their own locking (Qt's mutexes and wait
# conditions wait on futexes) and reports hundreds of false races between the UI thread and Qt's
# helper threads (the xcb event reader, the accessibility bridge's D-Bus thread); so only our own,
# instrumented code's accesses are checked. Qt starts programs with a vfork-like clone that shares
# the parent's memory until the child runs exec, which ThreadSanitizer takes for the fork of a
# process with threads; a thread started after it is safe, as the child does nothing but exec.
tsan_logs="$runtime/tsan"
mkdir "$tsan_logs"
# The few false reports that are left are suppressed by name, each with its reason, in
# tsan-suppressions.txt.
export TSAN_OPTIONS="log_path=$tsan_logs/report second_deadlock_stack=1 \
ignore_noninstrumented_modules=1 die_after_fork=0 print_suppressions=0 \
suppressions=$PWD/scripts/tsan-suppressions.txt"

status=0
# Runs ctest with "$@" and fails the run when a test failed or, unless allowed, was skipped.
run_tests() {
    local log="$runtime/ctest.log"
    ctest --output-on-failure --timeout 300 "$@" | tee "$log" || status=1
    if grep -q '^The following tests did not run:' "$log"; then
        if [ "${CORVISTO_ALLOW_SKIPS:-0}" = 1 ]; then
            echo "Tests were skipped; allowed by CORVISTO_ALLOW_SKIPS=1."
        else
            echo "Tests were skipped, which fails the run (CORVISTO_ALLOW_SKIPS=1 allows it)." >&2
            status=1
        fi
    fi
}
echo "== Tests =="
# One per core: the tests without a display run beside the window tests, which take turns on the
# one display (their RESOURCE_LOCK).
run_tests --test-dir build/test --parallel "$cores"
echo "== Tests under AddressSanitizer and UndefinedBehaviorSanitizer =="
run_tests --test-dir build/sanitize --parallel "$cores"
echo "== Tests under ThreadSanitizer =="
# One at a time: several times slower still, a test of 10,000 cards once hung past its time limit
# beside a neighbour on two cores, and the run gains little, as its window tests take turns anyway.
run_tests --test-dir build/tsan -L "^($(IFS='|'; echo "${tsan_tests[*]}"))\$"
if compgen -G "$tsan_logs/report*" >/dev/null; then
    cat "$tsan_logs"/report* >&2
    echo "ThreadSanitizer reported the races above." >&2
    status=1
fi
exit $status
