#!/usr/bin/env bash
# Installs what is missing, checks the formatting of every tracked source file, builds everything
# twice (plain, and under AddressSanitizer with UndefinedBehaviorSanitizer) and the poll thread's
# tests a third time under ThreadSanitizer, and runs the tests of all three builds on a private
# headless X display. It prints how long it took.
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
cmake -S . -B build/sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCORVISTO_SANITIZE=ON \
    -DCORVISTO_BENCH=OFF >/dev/null
cmake --build build/sanitize --parallel 2
# The poll tests (thread, probes, responder) also run under ThreadSanitizer.
cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCORVISTO_TSAN=ON -DCORVISTO_BENCH=OFF \
    >/dev/null
cmake --build build/tsan --parallel 2 --target polling_tests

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
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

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
run_tests --test-dir build/test
echo "== Tests under AddressSanitizer and UndefinedBehaviorSanitizer =="
run_tests --test-dir build/sanitize
echo "== Poll tests under ThreadSanitizer =="
run_tests --test-dir build/tsan -R 'PollThread|TDMUdpPoll|SourceLimiter|AliveResponder'
exit $status
