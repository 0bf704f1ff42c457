#!/usr/bin/env bash
# Shows the manager with a live session: a VNC server of its own on loopback (TigerVNC's Xvnc with
# a random password, showing a small desktop), a copy of the manager with a demo settings file of
# three sessions, and the manager started on it. The third session is a machine that is up but runs
# no VNC server: a loopback port where nothing listens, which refuses the probe, so its card shows
# the amber "host answers" look. A host that answers nothing at all cannot be shown on loopback,
# which always answers, and the demo sends nothing off the machine. Without a display it runs everything on a private
# Xvfb, opens the live session itself and saves two screenshots, by default into the build folder's
# demo/screenshots (never over the committed ones: copying them into docs/ is a person's choice).
# Usage: scripts/demo.sh [build folder with app/corvisto-manager] [folder for the screenshots]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
demo="$build/demo"
out=${2:-$demo/screenshots}

headless=0
[ -n "${DISPLAY:-}" ] || headless=1
tools=(Xvnc vncpasswd xauth mcookie openbox xsetroot xclock xeyes xlogo)
[ $headless -eq 1 ] && tools+=(Xvfb xdotool xwininfo import)
for tool in "${tools[@]}"; do
    command -v "$tool" >/dev/null || { echo "demo: needs $tool" >&2; exit 1; }
done
for program in app/corvisto-manager app/vncviewer alive/corvisto-alive; do
    [ -x "$build/$program" ] || { echo "demo: build $build/$program first" >&2; exit 1; }
done

# The demo's settings file lives beside a copy of the manager, so that the one beside the real
# build is never touched.
mkdir -p "$demo"
chmod 700 "$demo"
cp -f "$build/app/corvisto-manager" "$build/app/vncviewer" "$demo/"

runtime=$(mktemp -d)
prefix="demo: "
source scripts/lib/process-groups.sh
free_display() {
    local display
    for display in $(seq 40 99); do
        if [ ! -e "/tmp/.X$display-lock" ] && [ ! -e "/tmp/.X11-unix/X$display" ]; then
            echo "$display"
            return
        fi
    done
    fail "no free X display"
}

# The server: loopback only, password authentication, an X cookie of its own for its display.
port=$(free_port 5960)
offline_port=$(free_port $((port + 1)))
vnc_display=$(free_display)
vnc_password
vnc_auth="$runtime/Xauthority"
(umask 077 && : >"$vnc_auth")
xauth -q -f "$vnc_auth" add ":$vnc_display" . "$(mcookie)"
start Xvnc ":$vnc_display" -auth "$vnc_auth" -geometry 1280x800 -depth 24 -nolisten tcp \
    -localhost -interface 127.0.0.1 -rfbport "$port" -SecurityTypes VncAuth \
    -PasswordFile "$runtime/passwd" -desktop "Corvisto demo" >"$runtime/xvnc.log" 2>&1
await_xvnc "$port" "$runtime/xvnc.log"

# Something recognisable on the remote screen, its middle left free for the wait below.
desktop_colour="#3a6ea5"
on_desktop() {
    DISPLAY=":$vnc_display" XAUTHORITY="$vnc_auth" "$@" >>"$runtime/desktop.log" 2>&1
}
on_desktop start openbox
wait_for 50 on_desktop xsetroot -solid "$desktop_colour"
desktop_clients=(xclock xeyes xlogo)
on_desktop start xclock -update 1 -geometry 260x260+60+60
on_desktop start xeyes -geometry 300x200+900+60
on_desktop start xlogo -geometry 220x220+60+500

start "$build/alive/corvisto-alive" --port "$port"

# The password stands in the demo file in plain text (the file has no master password): it is
# a random one for a server that lives only as long as this script, on loopback.
settings="$demo/corvisto-manager.INI"
rm -f "$settings"
(umask 077 && cat >"$settings") <<INI
[theme]
theme=Windows10
[Demo desktop]
host=127.0.0.1:$port
password=$password
[Support via repeater]
repeater=127.0.0.1:5500
idNumber=ID:123456789
useRepeater=1
[Office PC, no VNC server]
host=127.0.0.1:$offline_port
INI

if [ $headless -eq 0 ]; then
    echo "demo: Xvnc on 127.0.0.1:$port (display :$vnc_display); close the manager to end the demo"
    start "$demo/corvisto-manager"
    manager=$started
    wait "$manager" || true
    exit 0
fi

# No display: a private one, the live session opened by a click, and two screenshots.
mkdir -p "$out"
# The session opens only once the remote desktop shows its windows, or the viewer's first picture
# may be the bare desktop.
client_shown() { on_desktop xdotool search --onlyvisible --classname "^$1\$"; }
for client in "${desktop_clients[@]}"; do
    wait_for 100 client_shown "$client" || fail "$client did not show on the remote desktop"
done
start_xvfb 1180x740x24
export XDG_RUNTIME_DIR="$runtime" QT_QPA_PLATFORM=xcb
export DBUS_SESSION_BUS_ADDRESS=disabled:

start "$demo/corvisto-manager"
manager=$started
window=""
find_window() { window=$(xdotool search --onlyvisible --name '^Corvisto  Manager$' | head -n1); }
wait_for 100 find_window || { echo "demo: the manager's window did not appear" >&2; exit 1; }
eval "$(xdotool getwindowgeometry --shell "$window")"
left=$X top=$Y width=$WIDTH height=$HEIGHT

pixel() { import -window root -crop "1x1+$1+$2" -depth 8 txt:- 2>/dev/null | tail -n1; }
shows_desktop() { pixel "$1" "$2" | grep -qi "$desktop_colour"; }
shot() {
    import -window root -crop "${width}x${height}+$left+$top" +repage "$out/$1"
    echo "demo: screenshot $out/$1"
}

# A viewer window that the manager has taken in no longer sits on the root window.
embedded() {
    local viewer info
    viewer=$(xdotool search --classname '^vnc_Demo desktop$' | head -n1) || return 1
    info=$(xwininfo -children -id "$viewer") || return 1
    [ "$(sed -n 's/^ *Root window id: \(0x[0-9a-f]*\).*/\1/p' <<<"$info")" != \
        "$(sed -n 's/^ *Parent window id: \(0x[0-9a-f]*\).*/\1/p' <<<"$info")" ]
}
# The middle of the remote screen, left plain, shows in the middle of the tab's picture.
tab_shows_desktop() {
    embedded && shows_desktop $((left + width / 2)) $((top + (height + 120) / 2))
}

# The cards stand in the order of the file: the first one after the "Create new session" tile.
sleep 3
xdotool mousemove $((left + 436)) $((top + 170)) click 1
if ! wait_for 100 tab_shows_desktop; then
    echo "demo: the remote picture did not show in the session tab" >&2
    exit 1
fi
sleep 2
shot demo-session.png

xdotool mousemove $((left + 42)) $((top + 67)) click 1
if ! wait_for 100 shows_desktop $((left + 466)) $((top + 240)); then
    echo "demo: the card did not show the live preview" >&2
    exit 1
fi
sleep 2
shot demo-preview.png

xdotool mousemove $((left + width - 28)) $((top + 22)) click 1
wait_for 100 gone "$manager" || echo "demo: the manager did not close" >&2
