# Helpers for scripts that start servers and programs of their own and must leave nothing behind.
# Source it after `runtime` (a private temporary folder) is set; it installs the clean-up trap.
# Every process started with `start` leads a process group of its own, so that the clean-up also
# takes down what it started in turn (the viewers a manager started, a desktop's clients).

groups=()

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

cleanup() {
    local index pid
    for ((index = ${#groups[@]} - 1; index >= 0; index--)); do
        kill -TERM -- "-${groups[index]}" 2>/dev/null || true
    done
    for pid in "${groups[@]}"; do
        wait_for 50 gone "$pid" || true
        kill -KILL -- "-$pid" 2>/dev/null || true
    done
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
