#!/usr/bin/env bash
# Installs what is missing, builds everything twice (plain, and under AddressSanitizer with
# UndefinedBehaviorSanitizer) and runs every test of both builds on a private headless X display.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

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
start_xvfb 1280x1024x24

export XDG_RUNTIME_DIR="$runtime"
export QT_QPA_PLATFORM=xcb
# Without a session bus, Qt's D-Bus connection attempt leaks inside libdbus.
export DBUS_SESSION_BUS_ADDRESS=disabled:
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

status=0
echo "== Tests =="
ctest --test-dir build/test --output-on-failure --timeout 300 || status=1
echo "== Tests under AddressSanitizer and UndefinedBehaviorSanitizer =="
ctest --test-dir build/sanitize --output-on-failure --timeout 300 || status=1
echo "== Poll tests under ThreadSanitizer =="
ctest --test-dir build/tsan --output-on-failure --timeout 300 \
    -R 'PollThread|TDMUdpPoll|SourceLimiter|AliveResponder' || status=1
exit $status
