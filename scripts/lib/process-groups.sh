# shellcheck shell=bash
# Helpers for scripts that start servers and programs of their own and must leave nothing behind.
# Source it after `runtime` (a private temporary folder) is set; it installs the clean-up trap.
# Every process started with `start` leads a process group of its own, so that the clean-up also
# takes down what it started in turn (the viewers a manager started, a desktop's clients).
# The messages of these helpers begin with $prefix (such as "demo: "), so that they read like the
# script's own.
# A script whose clean-up has more to do defines `on_cleanup`: it runs once every process started
# here has gone (none of them can write any more) and before the runtime folder is removed.

groups=()

fail() {
    echo "${prefix:-}$*" >&2
    exit 1
}

# Ends the script unless every program named after $1 is there: a name on PATH or a built path.
# $1 says where they come from, such as the packages to install.
needs() {
    local hint=$1 program
    shift
    for program; do
        command -v "$program" >/dev/null || fail "needs $program ($hint)"
    done
}

# A child that has ended stays a zombie until it is waited for.
gone() {
    local state
    ! state=$(ps -o stat= -p "$1") || [[ $state == Z* ]]
}

# Runs "$@" up to $1 times, a tenth of a second apart, until it succeeds.
wait_for() {
    local tries=$1
    shift
    for _ in $(seq "$tries"); do "$@" && return 0; sleep 0.1; done
    return 1
}

# Members of the group may ignore SIGTERM or outlive their leader; they must not outlive the script.
end_group() {
    wait_for 50 gone "$1" || true
    kill -KILL -- "-$1" 2>/dev/null || true
}

cleanup() {
    local index pid
    for ((index = ${#groups[@]} - 1; index >= 0; index--)); do
        kill -TERM -- "-${groups[index]}" 2>/dev/null || true
    done
    for pid in "${groups[@]}"; do
        end_group "$pid"
    done
    if declare -F on_cleanup >/dev/null; then on_cleanup || true; fi
    # shellcheck disable=SC2154 # the sourcing script sets it
    rm -rf "$runtime"
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP

# Starts "$@" in a process group of its own, remembered for the clean-up; sets $started.
started=""
start() {
    setsid "$@" &
    started=$!
    groups+=("$started")
}

# Ends the group that `start` gave $1 and waits until it has. The clean-up forgets it, since its
# number may by then belong to another process.
stop() {
    local kept=() pid
    kill -TERM -- "-$1" 2>/dev/null || true
    end_group "$1"
    wait "$1" 2>/dev/null || true
    for pid in "${groups[@]}"; do
        [ "$pid" = "$1" ] || kept+=("$pid")
    done
    groups=("${kept[@]}")
}

port_answers() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

# Prints the first of the hundred TCP ports from $1 that nothing on loopback answers on.
free_port() {
    local port
    for port in $(seq "$1" "$(($1 + 99))"); do
        port_answers "$port" || { echo "$port"; return; }
    done
    fail "no free TCP port from $1"
}

# Sets $password to a random one and writes it, in the form Xvnc and vncviewer read, to
# $runtime/passwd. VNC authentication uses only the first eight characters of a password.
vnc_password() {
    password=$(head -c 32 /dev/urandom | base64 | tr -dc 'A-Za-z0-9')
    password=${password:0:8}
    (umask 077 && printf '%s\n' "$password" | vncpasswd -f >"$runtime/passwd")
}

# Waits until the Xvnc started with its output in $2 listens on port $1 and, when $3 is given, has
# written its display number there; otherwise shows why not and ends the script.
xvnc_ready() { port_answers "$1" && { [ -z "${2:-}" ] || [ -s "$2" ]; }; }
await_xvnc() {
    wait_for 100 xvnc_ready "$1" "${3:-}" && return
    echo "${prefix:-}Xvnc did not start:" >&2
    cat "$2" >&2
    exit 1
}

# Starts an Xvfb with screen $1 (WIDTHxHEIGHTxDEPTH) on a display number that it chooses itself,
# so that it cannot take one in use, and exports DISPLAY for it; sets $started. The redirection of
# the `start` call opens (and empties) the display file before Xvfb runs, so an earlier Xvfb's
# number in it cannot pass for this one's. By default an X server resets when its last client
# leaves, and refuses the clients that come while it does: the next program, or the next test, to
# start would then fail with "could not connect to display", so it never resets (-noreset).
start_xvfb() {
    start Xvfb -displayfd 3 -screen 0 "$1" -nolisten tcp -noreset 3>"$runtime/display" \
        >"$runtime/xvfb.log" 2>&1
    wait_for 100 test -s "$runtime/display" || fail "Xvfb did not start"
    DISPLAY=":$(head -n1 "$runtime/display")"
    export DISPLAY
}
