#!/usr/bin/env bash
# Takes the screenshots under docs/screenshots from the real program on a private Xvfb display:
# the dashboard, the side menu, the session editor, the dashboard filtered and in three more styles,
# and a card with the keyboard focus in every style.
# Then the dashboard in groups, one of them collapsed, and the import dialog over it.
# Run as root, it runs sealed in a network namespace of its own, so that the sessions' addresses
# are never looked up or probed beyond this machine.
# Usage: scripts/screenshots.sh [build folder with app/corvisto-manager]
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "$(id -u)" -eq 0 ] && [ -z "${CORVISTO_SCREENSHOTS_SEALED:-}" ]; then
    exec env CORVISTO_SCREENSHOTS_SEALED=1 unshare --net sh -c 'ip link set lo up && exec "$0" "$@"' \
        "$0" "$@"
fi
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

# Numeric loopback addresses: nothing leaves the machine, whoever runs the script.
cat >"$settings" <<INI
[theme]
theme=Windows10
[Front desk]
host=127.0.0.1:5901
[Till 1]
host=127.0.0.2:5901
group=Berlin/Shop floor
viewOnly=1
[Office PC]
host=127.0.0.3:5901
group=Berlin
useEncryption=1
encryptionPlugin=SecureVNCPlugin.dsm
[Till 2]
host=127.0.0.4:5901
group=Berlin/Shop floor
[Warehouse scanner]
host=127.0.0.5:5901
group=Hamburg/Warehouse
[Lab workstation]
host=127.0.0.6:5901
group=Lab
[Build server]
host=127.0.0.7:5901
group=Lab
viewOnly=1
[Support desk]
repeater=127.0.0.8:5500
idNumber=ID:123456789
useRepeater=1
INI
imports="$runtime/import"
mkdir -p "$imports"
cat >"$imports/sessions.csv" <<CSV
name,host,port,user,password,group,view only,encoding
Office PC,127.0.0.3,5902,admin,,Berlin,0,Tight
Till 3,127.0.0.9,5901,kasse,,Berlin/Shop floor,1,
Packing station,127.0.0.10,,,,Hamburg/Warehouse,0,
Reception,,5900,,,Hamburg,0,
Lab printer,127.0.0.11,5905,,,Lab,1,
CSV
cat >"$imports/lager.remmina" <<PROFILE
[remmina]
name=Cold store
group=Hamburg/Warehouse
protocol=VNC
server=127.0.0.12:5901
username=admin
password=q1w2e3r4t5==
PROFILE
# The look the user leaves (collapsed groups) stays in the script's own folder.
export XDG_STATE_HOME="$runtime/state"
open_manager
xdotool mousemove 125 554 click 1 # the "Shop floor" header
sleep 1
shot dashboard-groups
xdotool mousemove 32 26 click 1
sleep 1
xdotool mousemove 118 148 click 1 # "Import sessions…"
sleep 2
xdotool type "\"$imports/sessions.csv\" \"$imports/lager.remmina\""
xdotool key Return
sleep 2
shot import-dialog
xdotool key Escape
stop "$manager"
echo "screenshots written to $out"
