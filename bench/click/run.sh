#!/usr/bin/env bash
# Times a click on a session's card to its remote picture in the tab against our viewer's own start
# to its picture (bench/click/ClickBench.cpp), on one Xvnc served on loopback with password
# authentication and a private Xvfb that both show on, and prints the ratio.
# Usage: bench/click/run.sh [build folder with app/vncviewer and bench/click_bench]
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build/test}
viewer="$build/app/vncviewer"
bench="$build/bench/click_bench"

runtime=$(mktemp -d)
chmod 700 "$runtime"
prefix="bench: "
source scripts/lib/process-groups.sh
needs "build it first" "$viewer" "$bench"
needs "tigervnc-standalone-server, tigervnc-tools, xvfb" Xvnc vncpasswd Xvfb

port=$(free_port 5970)
vnc_password
(umask 077 && printf '%s\n' "$password" >"$runtime/password")
start Xvnc -displayfd 3 -geometry 1024x768 -depth 24 -nolisten tcp -localhost \
    -interface 127.0.0.1 -rfbport "$port" -SecurityTypes VncAuth -PasswordFile "$runtime/passwd" \
    3>"$runtime/vnc-display" >"$runtime/xvnc.log" 2>&1
await_xvnc "$port" "$runtime/xvnc.log" "$runtime/vnc-display"
start_xvfb 1280x1024x24

export XDG_RUNTIME_DIR="$runtime" QT_QPA_PLATFORM=xcb DBUS_SESSION_BUS_ADDRESS=disabled:
# The manager finds the viewer beside itself, as in a build or portable folder (an installation
# has it in a folder of its own, which it finds as quickly); the viewer timed on its own is the same
# program.
mkdir "$runtime/bin"
cp "$bench" "$runtime/bin/"
ln -s "$(realpath "$viewer")" "$runtime/bin/vncviewer"
"$runtime/bin/click_bench" "$runtime/bin/vncviewer" "$port" "$runtime/password" \
    ":$(head -n1 "$runtime/vnc-display")"
