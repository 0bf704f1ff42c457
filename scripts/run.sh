#!/usr/bin/env bash
# Installs what is missing, builds the manager and starts it. With --demo it starts the demo
# instead: a local VNC server and a copy of the manager with sessions for it (scripts/demo.sh).
# Usage: scripts/run.sh [--demo]
set -euo pipefail
cd "$(dirname "$0")/.."

demo=0
case "${1:-}" in
"") ;;
--demo) demo=1 ;;
*)
    echo "Usage: scripts/run.sh [--demo]" >&2
    exit 2
    ;;
esac

scripts/install-deps.sh
# Warnings do not stop a user's build: a newer compiler may warn where ours did not.
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DCORVISTO_TESTS=OFF \
    -DCORVISTO_BENCH=OFF -DCORVISTO_WERROR=OFF >/dev/null
cmake --build build/release --parallel 2
[ $demo -eq 1 ] && exec scripts/demo.sh build/release
exec build/release/app/corvisto-manager
