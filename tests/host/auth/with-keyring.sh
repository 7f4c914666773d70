#!/usr/bin/env bash
# Runs a command inside a private D-Bus session bus with an unlocked GNOME Keyring of its own,
# then stops everything it started, whether the command succeeds, fails or is interrupted.
#
#   tests/host/auth/with-keyring.sh <command> [arguments...]
#
# The command's exit status is the script's. The keyring lives in a temporary folder
# (XDG_DATA_HOME, XDG_RUNTIME_DIR) removed at the end; the user's own keyring is never touched.
set -euo pipefail

if [[ $# -eq 0 ]]; then
    echo "usage: $0 <command> [arguments...]" >&2
    exit 2
fi

workdir="$(mktemp -d "${TMPDIR:-/tmp}/orbeka-keyring.XXXXXX")"
bus_pid=""
keyring_pid=""
command_pid=""

stop() {
    local pid="$1"
    if [[ -n "$pid" ]] && kill -0 "$pid" 2>/dev/null; then
        kill "$pid" 2>/dev/null || true
        for ((n = 0; n < 50; n++)); do
            kill -0 "$pid" 2>/dev/null || return 0
            sleep 0.1
        done
        kill -KILL "$pid" 2>/dev/null || true
    fi
    wait "$pid" 2>/dev/null || true
}

cleanup() {
    stop "$command_pid"
    stop "$keyring_pid"
    stop "$bus_pid"
    rm -rf "$workdir"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM HUP

mkdir -m 700 "$workdir/runtime" "$workdir/data"
export XDG_RUNTIME_DIR="$workdir/runtime"
export XDG_DATA_HOME="$workdir/data"

# A session bus of our own, a child of this script so that it is reaped when stopped.
dbus-daemon --session --nofork --nopidfile --address="unix:path=$workdir/runtime/bus" \
    --print-address=3 3>"$workdir/bus.address" 2>"$workdir/bus.log" &
bus_pid=$!
for ((i = 0; i < 100; i++)); do
    [[ -s "$workdir/bus.address" ]] && break
    if ! kill -0 "$bus_pid" 2>/dev/null; then
        echo "with-keyring: dbus-daemon exited early:" >&2
        cat "$workdir/bus.log" >&2
        exit 1
    fi
    sleep 0.1
done
DBUS_SESSION_BUS_ADDRESS="$(head -n 1 "$workdir/bus.address")"
if [[ -z "$DBUS_SESSION_BUS_ADDRESS" ]]; then
    echo "with-keyring: dbus-daemon did not start within 10 s" >&2
    exit 1
fi
export DBUS_SESSION_BUS_ADDRESS

# --foreground keeps the daemon our child (and stoppable by PID); --unlock reads the password
# of the new "login" collection from standard input.
printf 'orbeka-test-keyring' |
    gnome-keyring-daemon --foreground --unlock --components=secrets >"$workdir/keyring.log" 2>&1 &
keyring_pid=$!

has_owner() {
    dbus-send --session --print-reply --dest=org.freedesktop.DBus / \
        org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null |
        grep -q 'boolean true'
}

for ((i = 0; i < 100; i++)); do
    has_owner && break
    if ! kill -0 "$keyring_pid" 2>/dev/null; then
        echo "with-keyring: gnome-keyring-daemon exited early:" >&2
        cat "$workdir/keyring.log" >&2
        exit 1
    fi
    sleep 0.1
done
if ! has_owner; then
    echo "with-keyring: the Secret Service did not appear on the bus within 10 s" >&2
    cat "$workdir/keyring.log" >&2
    exit 1
fi

# In the background so that a signal reaches our traps at once; standard input stays the
# caller's.
"$@" <&0 &
command_pid=$!
set +e
wait "$command_pid"
status=$?
set -e
command_pid=""
exit "$status"
