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
prefix="bench: "
source scripts/lib/process-groups.sh
cpu_ticks() { sed 's/.*) //' "/proc/$1/stat" | awk '{ print $12 + $13 }'; }

port=$(free_port 5970)
vnc_password

# Xvnc sends a client at most 60 updates a second unless told otherwise, a rate that both viewers
# reach: without that cap the viewer is what limits the frame rate.
start Xvnc -displayfd 3 -geometry "${width}x$height" -depth 24 -nolisten tcp -localhost \
    -interface 127.0.0.1 -rfbport "$port" -SecurityTypes VncAuth -PasswordFile "$runtime/passwd" \
    -FrameRate 1000 3>"$runtime/vnc-display" >"$runtime/xvnc.log" 2>&1
await_xvnc "$port" "$runtime/xvnc.log" "$runtime/vnc-display"
# The painter outlives every round; the clean-up ends it.
DISPLAY=":$(head -n1 "$runtime/vnc-display")" start "$tool" paint 60

# Runs one viewer on a fresh Xvfb, which becomes the DISPLAY of all that follows; sets $drawn, the
# frames it drew while measuring, $samples, how often the pixel was read meanwhile, and $used, the
# CPU ticks the viewer took.
drawn=0
samples=0
used=0
measure() {
    local kind=$1 xvfb viewer result before after
    start_xvfb 1280x1024x24
    xvfb=$started
    if [ "$kind" = ours ]; then
        start "$ours" "127.0.0.1:$port" -password "$password" -classname vnc_bench \
            >"$runtime/viewer.log" 2>&1
    else
        start "$tigervnc" -passwd "$runtime/passwd" -geometry +0+0 "127.0.0.1::$port" \
            >"$runtime/viewer.log" 2>&1
    fi
    viewer=$started
    # Drawing has begun once the sampled pixel changes.
    for _ in $(seq 20); do
        result=$("$tool" sample $((width / 2)) $((height / 2)) 0.5)
        [ "${result%% *}" -gt 0 ] && break
    done
    if [ "${result%% *}" -eq 0 ]; then
        echo "bench: $kind drew nothing" >&2
        cat "$runtime/viewer.log" >&2
        exit 1
    fi
    sleep 1
    before=$(cpu_ticks "$viewer")
    result=$("$tool" sample $((width / 2)) $((height / 2)) "$measure_seconds")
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
