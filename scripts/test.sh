#!/usr/bin/env bash
# Installs what is missing, checks the formatting of every tracked source file, builds everything
# twice (plain, and under AddressSanitizer with UndefinedBehaviorSanitizer) and the tests of the
# code that runs threads (polling, dashboard, viewer, our VNC viewer) a third time under
# ThreadSanitizer, and runs the tests of all three builds on a private headless X display. It
# prints how long it took.
#
# A skipped test fails the run: a test skips when a tool or server it needs is missing, and a run
# that stays green without it proves nothing. CORVISTO_ALLOW_SKIPS=1 lets a local run skip.
set -euo pipefail
cd "$(dirname "$0")/.."
SECONDS=0
report_duration() { echo "== Took $((SECONDS / 60)) min $((SECONDS % 60)) s =="; }
trap report_duration EXIT

scripts/install-deps.sh

echo "== Formatting =="
if ! git ls-files -z -- '*.cpp' '*.h' | xargs -0 clang-format --dry-run -Werror; then
    echo "Formatting differs from .clang-format: run clang-format -i on the files above." >&2
    exit 1
fi

cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/test --parallel 2
# The sanitizer builds keep line tables only (-g1): their reports need files and lines, not
# variables, and full debugging information costs a sixth of their build time.
cmake -S . -B build/sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-g1 \
    -DCORVISTO_SANITIZE=ON -DCORVISTO_BENCH=OFF >/dev/null
cmake --build build/sanitize --parallel 2
# The tests of the code with threads of its own also run under ThreadSanitizer, with the programs
# they start (the viewer, the wall, the fake viewer, the responder) built the same way.
tsan_tests=(polling_tests dashboard_tests viewer_tests viewer_tab_tests vncviewer_tests
    vncviewer_e2e_tests vncwall_e2e_tests)
cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-g1 \
    -DCORVISTO_TSAN=ON -DCORVISTO_BENCH=OFF >/dev/null
cmake --build build/tsan --parallel 2 --target "${tsan_tests[@]}"

runtime=$(mktemp -d)
chmod 700 "$runtime"
source scripts/lib/process-groups.sh
on_cleanup() { report_duration; }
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
# Two at a time: the tests without a display run beside the window tests, which take turns on the
# one display (their RESOURCE_LOCK). The sanitizer runs below stay one at a time: their tests are
# several times slower, and their waits were never tried against a busy neighbour.
run_tests --test-dir build/test --parallel 2
echo "== Tests under AddressSanitizer and UndefinedBehaviorSanitizer =="
run_tests --test-dir build/sanitize
echo "== Tests under ThreadSanitizer =="
run_tests --test-dir build/tsan -L "^($(IFS='|'; echo "${tsan_tests[*]}"))\$"
if compgen -G "$tsan_logs/report*" >/dev/null; then
    cat "$tsan_logs"/report* >&2
    echo "ThreadSanitizer reported the races above." >&2
    status=1
fi
exit $status
