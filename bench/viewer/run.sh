#!/usr/bin/env bash
# Compares our vncviewer with TigerVNC's on one Xvnc server (loopback, password authentication)
# and one stream of full-screen updates of a photo-like picture that moves every frame: frames
# drawn per second, CPU time per frame and resident memory, and the ratios ours/TigerVNC, for
# each encoding in turn, both viewers held to it. Each viewer runs in turn, twice per encoding, on
# a private Xvfb of its own; a frame counts when a pixel in the middle of the viewer's window
# changes colour, which the painter makes happen with every frame. CPU time is the viewer
# process's user and system time; memory is its resident set (VmRSS) after the measured seconds
# of drawing, and beside it the part that is the viewer's own rather than mapped from files
# (RssAnon + RssShmem: heap, stacks and the picture).
# With --tunnel it compares our viewer with itself instead: connected to the same server directly,
# and through an SSH tunnel as the manager builds one (Debian's sshd on loopback, keys made for the
# run, the forward to a Unix socket held by bench/viewer_bench_tunnel with the manager's own
# tunnel class), and prints the ratio tunnel/direct of the frames per second (goal: at least 0.8).
# It needs root, as sshd does.
# Usage: bench/viewer/run.sh [build folder with app/vncviewer and bench/viewer_bench_tool] [--tunnel]
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build/test}
tunnelled=0
[ "${2:-}" = --tunnel ] && tunnelled=1
ours="$build/app/vncviewer"
tool="$build/bench/viewer_bench_tool"
holder="$build/bench/viewer_bench_tunnel"
tigervnc=/usr/bin/xtigervncviewer
kinds=(ours tigervnc)
[ "$tunnelled" = 1 ] && kinds=(ours tunnel)
other=${kinds[1]}
measure_seconds=8
rounds=2
encodings=(Tight ZRLE)
width=1024
height=768

programs=("$ours" "$tool")
[ "$tunnelled" = 1 ] && programs+=("$holder")
runtime=$(mktemp -d)
prefix="bench: "
source scripts/lib/process-groups.sh
needs "build it first" "${programs[@]}"
[ "$tunnelled" = 0 ] || needs "openssh-server, openssh-client" /usr/sbin/sshd ssh ssh-keygen
needs "tigervnc-standalone-server, tigervnc-tools, tigervnc-viewer, xvfb" \
    Xvnc vncpasswd Xvfb "$tigervnc"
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
DISPLAY=":$(head -n1 "$runtime/vnc-display")" start "$tool" paint 900

# The tunnel: sshd on loopback with a host key and a user key of this run's own, ssh told of both
# through a configuration file that replaces ~/.ssh/config; numeric addresses only.
socket=""
if [ "$tunnelled" = 1 ]; then
    ssh-keygen -q -t ed25519 -N '' -f "$runtime/host-key"
    ssh-keygen -q -t ed25519 -N '' -f "$runtime/user-key"
    ssh_port=$(free_port 2270)
    mkdir -p /run/sshd
    printf '%s\n' "Port $ssh_port" "ListenAddress 127.0.0.1" "HostKey $runtime/host-key" \
        "UsePAM no" "AuthorizedKeysFile $runtime/user-key.pub" "StrictModes no" "PidFile none" \
        "UseDNS no" "PasswordAuthentication no" >"$runtime/sshd_config"
    start /usr/sbin/sshd -D -e -f "$runtime/sshd_config" 2>"$runtime/sshd.log"
    wait_for 100 port_answers "$ssh_port" || fail "sshd did not start: $(cat "$runtime/sshd.log")"
    echo "[127.0.0.1]:$ssh_port $(cut -d' ' -f1,2 "$runtime/host-key.pub")" >"$runtime/known_hosts"
    printf '%s\n' "Host *" "  UserKnownHostsFile $runtime/known_hosts" \
        "  GlobalKnownHostsFile /dev/null" "  CheckHostIP no" "  IdentityFile $runtime/user-key" \
        "  IdentitiesOnly yes" >"$runtime/ssh_config"
    mkdir -m 700 "$runtime/xdg"
    start "$holder" "root@127.0.0.1:$ssh_port" "127.0.0.1:$port" "$runtime/xdg" \
        "$runtime/ssh_config" >"$runtime/tunnel" 2>"$runtime/tunnel.log"
    wait_for 100 test -s "$runtime/tunnel" || fail "no tunnel: $(cat "$runtime/tunnel.log")"
    socket=$(cut -d' ' -f2 "$runtime/tunnel")
    [ -n "$socket" ] || fail "no tunnel: $(cat "$runtime/tunnel.log")"
fi

kilobytes() { awk -v field="$2:" '$1 == field { print $2 }' "/proc/$1/status"; }

# Runs one viewer with encoding $2 on a fresh Xvfb, which becomes the DISPLAY of all that follows;
# sets $drawn, the frames it drew while measuring, $samples, how often the pixel was read
# meanwhile, $used, the CPU ticks the viewer took, and $resident and $own, its memory in kB.
drawn=0
samples=0
used=0
resident=0
own=0
measure() {
    local kind=$1 encoding=$2 xvfb viewer result before after
    start_xvfb 1280x1024x24
    xvfb=$started
    if [ "$kind" = ours ] || [ "$kind" = tunnel ]; then
        local server="127.0.0.1:$port"
        [ "$kind" = tunnel ] && server=$socket
        start "$ours" -encoding "${encoding,,}" -classname vnc_bench -passwordfd 3 \
            -- "$server" 3<<<"$password" >"$runtime/viewer.log" 2>&1
    else
        # Our viewer leaves libvncclient's JPEG quality (5) and compression level (3) as they
        # are; TigerVNC's is held to the same.
        start "$tigervnc" -passwd "$runtime/passwd" -geometry +0+0 -AutoSelect=0 \
            -PreferredEncoding="$encoding" -QualityLevel=5 -CustomCompressLevel=1 \
            -CompressLevel=3 "127.0.0.1::$port" >"$runtime/viewer.log" 2>&1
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
    resident=$(kilobytes "$viewer" VmRSS)
    own=$(($(kilobytes "$viewer" RssAnon) + $(kilobytes "$viewer" RssShmem)))
    stop "$viewer"
    stop "$xvfb"
    drawn=${result%% *}
    samples=${result##* }
    used=$((after - before))
}

seconds=$((measure_seconds * rounds))
hertz=$(getconf CLK_TCK)
for encoding in "${encodings[@]}"; do
    declare -A frames=([ours]=0 [$other]=0) ticks=([ours]=0 [$other]=0)
    declare -A rss=([ours]=0 [$other]=0) owned=([ours]=0 [$other]=0)
    for round in $(seq "$rounds"); do
        for kind in "${kinds[@]}"; do
            measure "$kind" "$encoding"
            frames[$kind]=$((frames[$kind] + drawn))
            ticks[$kind]=$((ticks[$kind] + used))
            rss[$kind]=$((rss[$kind] + resident))
            owned[$kind]=$((owned[$kind] + own))
            echo "$encoding, $kind, round $round: $drawn frames ($samples samples)," \
                "$used CPU ticks, $resident kB resident ($own kB own)"
        done
    done

    echo
    echo "$encoding: full-screen updates of ${width}x$height on Xvnc," \
        "${rounds} x ${measure_seconds} s per viewer"
    printf '%-10s %8s %8s %14s %8s %8s\n' viewer frames fps "cpu ms/frame" "rss MB" "own MB"
    for kind in "${kinds[@]}"; do
        awk -v kind="$kind" -v f="${frames[$kind]}" -v t="${ticks[$kind]}" -v s="$seconds" \
            -v hz="$hertz" -v r="${rss[$kind]}" -v o="${owned[$kind]}" -v n="$rounds" \
            'BEGIN { printf "%-10s %8d %8.1f %14.3f %8.1f %8.1f\n", kind, f, f / s,
                            (f > 0 ? 1000 * t / hz / f : 0), r / n / 1024, o / n / 1024 }'
    done
    if [ "$tunnelled" = 1 ]; then
        awk -v fd="${frames[ours]}" -v ft="${frames[tunnel]}" -v e="$encoding" 'BEGIN {
            if (fd == 0) { print e ": no frame ratio: the direct viewer drew nothing"; exit }
            printf "%s: fps ratio (tunnel/direct, same server) = %.2f (goal: at least 0.8)\n",
                e, ft / fd
        }'
        echo
        continue
    fi
    awk -v fo="${frames[ours]}" -v ft="${frames[tigervnc]}" -v to="${ticks[ours]}" \
        -v tt="${ticks[tigervnc]}" -v ro="${rss[ours]}" -v rt="${rss[tigervnc]}" \
        -v oo="${owned[ours]}" -v ot="${owned[tigervnc]}" -v e="$encoding" 'BEGIN {
            printf "%s: memory ratio (ours/tigervnc resident) = %.2f\n", e, ro / rt
            printf "%s: own memory ratio (ours/tigervnc anonymous + shared) = %.2f\n", e, oo / ot
            if (fo == 0 || ft == 0 || tt == 0) {
                print e ": no frame ratio: a viewer drew nothing or used no CPU"
                exit
            }
            printf "%s: fps ratio (ours/tigervnc) = %.2f\n", e, fo / ft
            printf "%s: cpu per frame ratio (ours/tigervnc) = %.2f\n", e, (to / fo) / (tt / ft)
        }'
    echo
done
