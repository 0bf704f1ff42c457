#!/usr/bin/env bash
# Measures the live wall beside the alternative a user has today: TILES live tiles of 1920x1080
# remote desktops, spread over a few Xvnc servers on loopback whose whole screens a painter keeps
# changing, one update a second each, in the wall's one process; then as many of TigerVNC's
# stand-alone viewers (Debian's tigervnc-viewer) on the same servers, on a private Xvfb. Prints
# the wall's resident memory, its CPU time per second and the time until every tile had its first
# picture, the viewers' resident memory added up and their CPU, and the ratios wall/viewers. Last,
# the manager's dashboard with 1,000 such sessions: its wheel steps with the wall off and on.
# Usage: bench/wall/run.sh [build folder with app/corvisto-wall and bench/*_bench_tool] [TILES]
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build/test}
tiles=${2:-100}
wall="$build/app/corvisto-wall"
driver="$build/bench/wall_bench_tool"
scroller="$build/bench/wall_scroll_bench"
painter="$build/bench/viewer_bench_tool"
tigervnc=/usr/bin/xtigervncviewer
servers=5
measure_seconds=20

runtime=$(mktemp -d)
prefix="bench: "
source scripts/lib/process-groups.sh
needs "build it first" "$wall" "$driver" "$painter" "$scroller"
needs "tigervnc-standalone-server, tigervnc-tools, tigervnc-viewer, xvfb" \
    Xvnc vncpasswd Xvfb "$tigervnc"
vnc_password

ports=()
for index in $(seq "$servers"); do
    port=$(free_port $((5900 + index * 100)))
    start Xvnc -displayfd 3 -geometry 1920x1080 -depth 24 -nolisten tcp -localhost \
        -interface 127.0.0.1 -rfbport "$port" -SecurityTypes VncAuth \
        -PasswordFile "$runtime/passwd" 3>"$runtime/vnc-display-$index" \
        >"$runtime/xvnc-$index.log" 2>&1
    await_xvnc "$port" "$runtime/xvnc-$index.log" "$runtime/vnc-display-$index"
    DISPLAY=":$(head -n1 "$runtime/vnc-display-$index")" start "$painter" paint 900
    ports+=("$port")
done

echo "The wall: $tiles tiles over $servers Xvnc servers of 1920x1080, one update a second each"
"$driver" "$wall" "$measure_seconds" "$tiles" "${ports[@]}" <<<"$password" >"$runtime/wall.txt"
cat "$runtime/wall.txt"
value() { awk -v key="$1" '$1 == key { print $2 }' "$2"; }

start_xvfb 1920x1080x24
echo "The dashboard with 1000 sessions on the same servers, scrolled with the wall off and on"
# The manager finds the wall's program along PATH when it is not beside it; the switch it
# remembers stays in the run's own state folder.
PATH="$PWD/$build/app:$PATH" XDG_RUNTIME_DIR="$runtime" XDG_STATE_HOME="$runtime/state" \
    QT_QPA_PLATFORM=xcb DBUS_SESSION_BUS_ADDRESS=disabled: "$scroller" 1000 "${ports[@]}" \
    <<<"$password"

echo "TigerVNC: $tiles stand-alone viewers on the same servers"
viewers=()
for index in $(seq 0 $((tiles - 1))); do
    start "$tigervnc" -passwd "$runtime/passwd" -Shared -RemoteResize=0 \
        -geometry 1920x1080+0+0 \
        "127.0.0.1::${ports[index % servers]}" >"$runtime/viewer-$index.log" 2>&1
    viewers+=("$started")
done
# Each viewer has drawn its first frames by then; the measured seconds follow.
sleep 10
for index in "${!viewers[@]}"; do
    [ -e "/proc/${viewers[index]}/stat" ] ||
        { echo "bench: viewer $index ended:" >&2; tail -n 3 "$runtime/viewer-$index.log" >&2
          grep -v EncodeManager "$runtime/xvnc-$((index % servers + 1)).log" | tail -n 40 >&2
          exit 1; }
done
cpu_ticks() { sed 's/.*) //' "/proc/$1/stat" | awk '{ print $12 + $13 }'; }
sum_ticks() { local total=0 pid; for pid in "${viewers[@]}"; do
    total=$((total + $(cpu_ticks "$pid"))); done; echo "$total"; }
before=$(sum_ticks)
sleep "$measure_seconds"
after=$(sum_ticks)
resident=0
running=0
for pid in "${viewers[@]}"; do
    kb=$(awk '$1 == "VmRSS:" { print $2 }' "/proc/$pid/status" 2>/dev/null || echo 0)
    resident=$((resident + ${kb:-0}))
    [ "${kb:-0}" -gt 0 ] && running=$((running + 1))
done
hertz=$(getconf CLK_TCK)
echo "viewers_running $running"
echo "viewers_resident_kb $resident"
awk -v t="$((after - before))" -v hz="$hertz" -v s="$measure_seconds" \
    'BEGIN { printf "viewers_cpu_s %.3f\n", t / hz }'

wall_kb=$(value resident_kb "$runtime/wall.txt")
wall_cpu=$(value cpu_s "$runtime/wall.txt")
first=$(value first_pictures_s "$runtime/wall.txt")
awk -v wk="$wall_kb" -v wc="$wall_cpu" -v vk="$resident" -v t="$((after - before))" \
    -v hz="$hertz" -v s="$measure_seconds" -v f="$first" -v n="$tiles" 'BEGIN {
        printf "\n%d tiles: wall resident %.1f MB (goal at most 150), wall CPU %.2f of a core",
               n, wk / 1024, wc / s
        printf " (goal at most 0.5), every first picture after %.2f s (goal at most 3)\n", f
        printf "%d stand-alone viewers: resident %.1f MB, CPU %.2f cores\n", n, vk / 1024,
               t / hz / s
        printf "memory ratio (wall / viewers) = %.3f\n", wk / vk
        printf "cpu ratio (wall / viewers) = %.3f\n", (wc / s) / (t / hz / s)
    }'
