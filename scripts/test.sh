#!/usr/bin/env bash
# Installs what is missing, checks the formatting of every tracked source file, builds everything
# twice (plain, and under AddressSanitizer with UndefinedBehaviorSanitizer) and the tests of the
# code that runs threads (polling, dashboard, viewer, our VNC viewer) a third time under
# ThreadSanitizer, and runs the tests of all three builds on a private headless X display, sealed
# from the network (scripts/lib/test-phase.sh). Builds and test runs use every core the machine
# has. It prints how long it took.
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

cores=$(nproc)
cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/test --parallel "$cores"
# The sanitizer builds keep line tables only (-g1): their reports need files and lines, not
# variables, and full debugging information costs a sixth of their build time.
cmake -S . -B build/sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-g1 \
    -DCORVISTO_SANITIZE=ON -DCORVISTO_BENCH=OFF >/dev/null
cmake --build build/sanitize --parallel "$cores"
# The tests of the code with threads of its own also run under ThreadSanitizer, with the programs
# they start (the viewer, the wall, the fake viewer, the responder) built the same way.
tsan_tests=(polling_tests dashboard_tests viewer_tests viewer_tab_tests vncviewer_tests
    vncviewer_e2e_tests vncwall_e2e_tests)
cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-g1 \
    -DCORVISTO_TSAN=ON -DCORVISTO_BENCH=OFF >/dev/null
cmake --build build/tsan --parallel "$cores" --target "${tsan_tests[@]}"

# The tests run in a network namespace of their own with only loopback up, so that nothing they
# do, a name look-up included, can leave the machine; Xvfb starts in there with them, since the
# abstract Unix socket its clients reach it by belongs to the namespace. The builds above stay
# outside: installing packages needs the network. Root makes the namespace itself; anyone else
# gets one inside a user namespace of their own, where they are root; where neither can be made,
# the run says so and goes on unsealed. CORVISTO_NETWORK_SEAL tells the tests which it is.
if [ "$(id -u)" -eq 0 ]; then
    export CORVISTO_NETWORK_SEAL=required
    seal=(unshare --net)
elif unshare --user --map-root-user --net true 2>/dev/null; then
    export CORVISTO_NETWORK_SEAL=user
    seal=(unshare --user --map-root-user --net)
else
    export CORVISTO_NETWORK_SEAL=none
    seal=()
    echo "The tests run NOT sealed from the network: this system lets this user make no" \
        "network namespace (unshare --user --map-root-user --net failed)." >&2
fi
"${seal[@]}" scripts/lib/test-phase.sh "$cores" "${tsan_tests[@]}"
