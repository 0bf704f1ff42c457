#!/usr/bin/env bash
# Run by scripts/package.sh inside a fresh Debian 12 root where the packages were just installed, as
# an ordinary user with a home folder and nothing else.
set -euo pipefail
fail() {
    echo "package: $*" >&2
    exit 1
}

folder=$HOME/.config/corvisto-manager
file=$folder/corvisto-manager.INI

version=$(corvisto-manager --version)
echo "$version"
grep -qxF "Settings file: $file" <<<"$version" || fail "the installed manager does not use $file"
/usr/lib/corvisto-manager/vncviewer --version
corvisto-alive --version

runtime=$(mktemp -d)
chmod 700 "$runtime"
export XDG_RUNTIME_DIR=$runtime DBUS_SESSION_BUS_ADDRESS=disabled:
pids=()
trap 'kill "${pids[@]}" 2>/dev/null || true' EXIT
# Without -noreset the server resets whenever its last client leaves, as each look with xwininfo
# does, and a manager that connects meanwhile loses its connection.
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp -noreset 3>"$runtime/display" 2>"$runtime/xvfb.log" &
pids+=($!)
for _ in $(seq 100); do [ -s "$runtime/display" ] && break; sleep 0.1; done
[ -s "$runtime/display" ] || fail "Xvfb did not start"
DISPLAY=":$(head -n1 "$runtime/display")"
export DISPLAY

# Waits until the manager whose process is $1 shows its window, while it runs.
window_shown() {
    for _ in $(seq 600); do
        kill -0 "$1" 2>/dev/null || return 1
        xwininfo -root -tree | grep -qF '"Corvisto  Manager"' && return 0
        sleep 0.1
    done
    return 1
}

# As a Wayland desktop with XWayland starts it, including the platform some desktops ask Qt for.
WAYLAND_DISPLAY=wayland-0 XDG_SESSION_TYPE=wayland QT_QPA_PLATFORM=wayland corvisto-manager \
    2>"$runtime/first.log" &
manager=$!
pids+=("$manager")
window_shown "$manager" || { cat "$runtime/first.log" >&2; fail "no window on a Wayland desktop with XWayland"; }
echo "window shown on X11 under a Wayland session"
kill "$manager"
wait "$manager" || true
[ "$(stat -c %a "$folder")" = 700 ] || fail "$folder is not for its owner alone"
echo "settings folder made: $folder (mode $(stat -c %a "$folder"))"

# A session in the user's own settings file becomes a card, whose host answers the probe.
cat >"$file" <<'INI'
[Lab]
host=127.0.0.1:5900
INI
corvisto-alive --port 5900 >/dev/null &
pids+=($!)
corvisto-manager 2>"$runtime/second.log" &
manager=$!
pids+=("$manager")
window_shown "$manager" || { cat "$runtime/second.log" >&2; fail "no window"; }
echo "window shown with the session from $file"
# The first poll pass comes two seconds after start-up: the picture shows the card online.
sleep 4
xwd -root -silent >/tmp/window.xwd
[ ! -e /usr/bin/corvisto-manager.INI ] || fail "a settings file was written beside the program"
