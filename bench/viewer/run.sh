#!/usr/bin/env bash
# Compares our vncviewer with TigerVNC's on one Xvnc server (loopback, password authentication)
# and one stream of full-screen updates: frames drawn per second and CPU time per frame, and the
# ratios ours/TigerVNC. Each viewer runs in turn, twice, on a private Xvfb of its own; a frame
# counts when a pixel in the middle of the viewer's window changes colour, which the painter makes
# happen with every frame. CPU time is the viewer process's user and system time.
# Usage: bench/viewer/run.sh [build folder with app/vncviewer and bench/viewer_bench_tool]
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build/test}
ours="$build/app/vncviewer"
tool="$build/bench/viewer_bench_tool"
tigervnc=/usr/bin/xtigervncviewer
measure_seconds=6
rounds=2
width=1024
height=768

for program in "$ours" "$tool"; do
    [ -x "$program" ] || { echo "bench: build $program first" >&2; exit 1; }
done
for program in Xvnc vncpasswd Xvfb "$tigervnc"; do
    command -v "$program" >/dev/null ||
        { echo "bench: needs $program (tigervnc-standalone-server, tigervnc-tools," \
            "tigervnc-viewer, xvfb)" >&2; exit 1; }
done

runtime=$(mktemp -d)
source scripts/lib/process-groups.sh
stop() {
    kill -TERM -- "-$1" 2>/dev/null || true
    for _ in $(seq 30); do gone "$1" && break; sleep 0.1; done
    kill -KILL -- "-$1" 2>/dev/null || true
    wait "$1" 2>/dev/null || true
}
port_answers() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
cpu_ticks() { sed 's/.*) //' "/proc/$1/stat" | awk '{ print $12 + $13 }'; }

port=""
for candidate in $(seq 5970 6069); do
    port_answers "$candidate" || { port=$candidate; break; }
done
[ -n "$port" ] || { echo "bench: no free TCP port" >&2; exit 1; }
password=$(head -c 32 /dev/urandom | base64 | tr -dc 'A-Za-z0-9')
password=${password:0:8}
(umask 077 && printf '%s\n' "$password" | vncpasswd -f >"$runtime/passwd")

# Xvnc sends a client at most 60 updates a second unless told otherwise, a rate that both viewers
# reach: without that cap the viewer is what limits the frame rate.
start Xvnc -displayfd 3 -geometry "${width}x$height" -depth 24 -nolisten tcp -localhost \
    -interface 127.0.0.1 -rfbport "$port" -SecurityTypes VncAuth -PasswordFile "$runtime/passwd" \
    -FrameRate 1000 3>"$runtime/vnc-display" >"$runtime/xvnc.log" 2>&1
for _ in $(seq 100); do
    port_answers "$port" && [ -s "$runtime/vnc-display" ] && break
    sleep 0.1
done
if ! port_answers "$port"; then
    echo "bench: Xvnc did not start" >&2
    cat "$runtime/xvnc.log" >&2
    exit 1
fi
# The painter outlives every round; the clean-up ends it.
DISPLAY=":$(head -n1 "$runtime/vnc-display")" start "$tool" paint 60

# Runs one viewer on a fresh Xvfb; sets $drawn, the frames it drew while measuring, $samples, how
# often the pixel was read meanwhile, and $used, the CPU ticks the viewer took.
drawn=0
samples=0
used=0
measure() {
    local kind=$1 xvfb display viewer result before after
    rm -f "$runtime/display"
    start Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$runtime/display" \
        >"$runtime/xvfb.log" 2>&1
    xvfb=$started
    for _ in $(seq 100); do [ -s "$runtime/display" ] && break; sleep 0.1; done
    [ -s "$runtime/display" ] || { echo "bench: Xvfb did not start" >&2; exit 1; }
    display=":$(head -n1 "$runtime/display")"
    if [ "$kind" = ours ]; then
        DISPLAY=$display start "$ours" "127.0.0.1:$port" -password "$password" \
            -classname vnc_bench >"$runtime/viewer.log" 2>&1
    else
        DISPLAY=$display start "$tigervnc" -passwd "$runtime/passwd" -geometry +0+0 \
            "127.0.0.1::$port" >"$runtime/viewer.log" 2>&1
    fi
    viewer=$started
    # Drawing has begun once the sampled pixel changes.
    for _ in $(seq 20); do
        result=$(DISPLAY=$display "$tool" sample $((width / 2)) $((height / 2)) 0.5)
        [ "${result%% *}" -gt 0 ] && break
    done
    if [ "${result%% *}" -eq 0 ]; then
        echo "bench: $kind drew nothing" >&2
        cat "$runtime/viewer.log" >&2
        exit 1
    fi
    sleep 1
    before=$(cpu_ticks "$viewer")
    result=$(DISPLAY=$display "$tool" sample $((width / 2)) $((height / 2)) "$measure_seconds")
    after=$(cpu_ticks "$viewer")
    stop "$viewer"
    stop "$xvfb"
    drawn=${result%% *}
    samples=${result##* }
    used=$((after - before))
}

declare -A frames=([ours]=0 [tigervnc]=0) ticks=([ours]=0 [tigervnc]=0)
for round in $(seq "$rounds"); do
    for kind in ours tigervnc; do
        measure "$kind"
        frames[$kind]=$((frames[$kind] + drawn))
        ticks[$kind]=$((ticks[$kind] + used))
        echo "$kind, round $round: $drawn frames ($samples samples), $used CPU ticks"
    done
done

seconds=$((measure_seconds * rounds))
hertz=$(getconf CLK_TCK)
echo
echo "Full-screen updates of ${width}x$height on Xvnc, ${rounds} x ${measure_seconds} s per viewer"
printf '%-10s %8s %10s %16s\n' viewer frames fps "cpu ms/frame"
for kind in ours tigervnc; do
    awk -v kind="$kind" -v f="${frames[$kind]}" -v t="${ticks[$kind]}" -v s="$seconds" \
        -v hz="$hertz" 'BEGIN { printf "%-10s %8d %10.1f %16.3f\n", kind, f, f / s,
                                       (f > 0 ? 1000 * t / hz / f : 0) }'
done
awk -v fo="${frames[ours]}" -v ft="${frames[tigervnc]}" -v to="${ticks[ours]}" \
    -v tt="${ticks[tigervnc]}" 'BEGIN {
        if (fo == 0 || ft == 0 || tt == 0) {
            print "no ratio: a viewer drew nothing or used no CPU"
            exit
        }
        printf "fps ratio (ours/tigervnc) = %.2f\n", fo / ft
        printf "cpu per frame ratio (ours/tigervnc) = %.2f\n", (to / fo) / (tt / ft)
    }'
