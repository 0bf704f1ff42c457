#!/usr/bin/env bash
# Takes the screenshots under docs/screenshots from the real program on a private Xvfb display:
# the dashboard, the side menu, the session editor, the dashboard filtered and in three more styles,
# and a card with the keyboard focus in every style.
# Usage: scripts/screenshots.sh [build folder with app/corvisto-manager]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
program="$build/app/corvisto-manager"
settings="$build/app/corvisto-manager.INI"
out=docs/screenshots
[ -x "$program" ] || { echo "build the manager first ($program)" >&2; exit 1; }
command -v xdotool >/dev/null && command -v import >/dev/null ||
    { echo "needs xdotool and imagemagick" >&2; exit 1; }

runtime=$(mktemp -d)
chmod 700 "$runtime"
source scripts/lib/process-groups.sh
# The settings file beside the build may be the user's own: it gets back what it held once no
# manager is left to write to it.
backup=""
if [ -f "$settings" ]; then
    backup="$runtime/settings.INI"
    cp "$settings" "$backup"
fi
on_cleanup() {
    if [ -n "$backup" ]; then cp "$backup" "$settings"; else rm -f "$settings"; fi
}
start_xvfb 1180x740x24
export XDG_RUNTIME_DIR="$runtime" QT_QPA_PLATFORM=xcb
export DBUS_SESSION_BUS_ADDRESS=disabled:

write_settings() {
    cat >"$settings" <<INI
[theme]
theme=$1
[Office PC]
host=192.168.1.20:5901
useEncryption=1
encryptionPlugin=SecureVNCPlugin.dsm
[Build server]
host=build.example.com
viewOnly=1
[Support desk]
repeater=repeater.example.com:5500
idNumber=ID:123456789
useRepeater=1
[Lab workstation]
host=10.0.0.7
INI
}

open_manager() {
    start "$program"
    manager=$started
    sleep 3
}
shot() { import -window root "$out/$1.png"; }

write_settings "Windows10"
open_manager
shot dashboard
xdotool mousemove 32 26 click 1
sleep 1
shot side-menu
xdotool mousemove 32 26 click 1
sleep 1
xdotool mousemove 180 230 click 1
sleep 2
shot session-editor
xdotool key Escape
sleep 1
xdotool mousemove 287 106 click 1 type "office"
sleep 1
shot dashboard-filter
stop "$manager"
for style in "Glossy" "Aqua Light Slate" "Windows10 SlateGray"; do
    write_settings "$style"
    open_manager
    xdotool mousemove 32 26 click 1
    sleep 1
    shot "style-${style// /-}"
    stop "$manager"
done
# A card with the keyboard focus, in every style: four Tabs from the filter land on the first card;
# the pointer goes out of the way of its hover.
for style in "Windows" "Aqua Light Slate" "Glossy" "Tablet Light" "Windows10" "Windows10 Blue" \
    "Windows10 SlateGray"; do
    write_settings "$style"
    open_manager
    xdotool mousemove 287 106 click 1
    sleep 1
    xdotool key Tab Tab Tab Tab
    xdotool mousemove 1100 700
    sleep 1
    import -window root -crop 640x300+0+40 "$out/focus-${style// /-}.png"
    stop "$manager"
done
echo "screenshots written to $out"
