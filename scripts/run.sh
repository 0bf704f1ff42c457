#!/usr/bin/env bash
# Installs what is missing, builds the manager and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DCORVISTO_TESTS=OFF \
    -DCORVISTO_BENCH=OFF >/dev/null
cmake --build build/release --parallel 2
exec build/release/app/corvisto-manager
