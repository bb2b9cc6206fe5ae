# Shell functions shared by tools/demo, tools/make-screenshots and the end-to-end tests: they
# serve a demo package with the release server, wait for the installer's window in an X display,
# press its buttons as a user does (xdotool) and read what the run left behind.
# Source it from bash with `set -euo pipefail`; every function reports on standard error.

# Window titles: the installer's window and the demo product's window.
readonly INSTALLER_WINDOW_TITLE='Vantrell企业版安装器'
readonly PRODUCT_WINDOW_TITLE='^Vantrell企业版$'
# The 安装 button's centre in the 744 x 500 window (its rectangle is 252,380 240x48).
readonly INSTALL_BUTTON_X=372
readonly INSTALL_BUTTON_Y=404

# Succeeds when nothing listens on 127.0.0.1:$1 and the port can be bound. Connections of an
# earlier server still closing (TIME_WAIT) do not count, as they do not for the release server.
port_is_free() {
    python3 - "$1" <<'PY'
import socket, sys
with socket.socket() as probe:
    probe.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    try:
        probe.bind(("127.0.0.1", int(sys.argv[1])))
    except OSError:
        sys.exit(1)
PY
}

# Prints a port of 127.0.0.1 that was free a moment ago.
free_port() {
    python3 -c 'import socket
s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1]); s.close()'
}

# start_release_server SERVER PACKAGE PORT LOG: starts the release server on 127.0.0.1:PORT and
# waits until it listens. Sets RELEASE_SERVER_PID. Fails when the server ends first (for example
# because the port was taken meanwhile).
start_release_server() {
    local server=$1 package=$2 port=$3 log=$4
    "$server" --package "$package" --port "$port" >"$log.port" 2>"$log" &
    RELEASE_SERVER_PID=$!
    for _ in $(seq 1 200); do
        [ -s "$log.port" ] && return 0
        if ! kill -0 "$RELEASE_SERVER_PID" 2>/dev/null; then
            wait "$RELEASE_SERVER_PID" 2>/dev/null || true
            RELEASE_SERVER_PID=
            return 1
        fi
        sleep 0.1
    done
    echo "the release server did not report its port" >&2
    return 1
}

stop_release_server() {
    if [ -n "${RELEASE_SERVER_PID:-}" ]; then
        kill "$RELEASE_SERVER_PID" 2>/dev/null || true
        wait "$RELEASE_SERVER_PID" 2>/dev/null || true
        RELEASE_SERVER_PID=
    fi
}

# wait_for_window TITLE-REGEX SECONDS [PID]: prints the id of the first visible window whose
# name matches (of process PID when given), once it is mapped; fails after SECONDS.
wait_for_window() {
    local title=$1 seconds=$2 id owner=()
    [ -n "${3:-}" ] && owner=(--pid "$3")
    for _ in $(seq 1 $((seconds * 5))); do
        # The titles are not ASCII: xdotool reads them in a UTF-8 locale.
        id=$(LC_ALL=C.UTF-8 xdotool search --onlyvisible "${owner[@]}" --name "$title" 2>/dev/null |
            head -n1 || true)
        if [ -n "$id" ]; then
            echo "$id"
            return 0
        fi
        sleep 0.2
    done
    return 1
}

# click_in_window WINDOW X Y: one left click at logical window coordinates (the window is drawn
# at scale 1 on a 96-dpi display such as Xvfb's).
click_in_window() {
    xdotool windowactivate --sync "$1" 2>/dev/null || xdotool windowfocus "$1" 2>/dev/null || true
    xdotool mousemove --window "$1" "$2" "$3" sleep 0.1 click 1
}

press_install() {
    click_in_window "$1" "$INSTALL_BUTTON_X" "$INSTALL_BUTTON_Y"
}

# wait_for_exit PID SECONDS: waits for a child process; sets EXIT_STATUS (124 when it is still
# running after SECONDS, and then it is terminated).
wait_for_exit() {
    local pid=$1 seconds=$2
    for _ in $(seq 1 $((seconds * 5))); do
        if ! kill -0 "$pid" 2>/dev/null; then
            EXIT_STATUS=0
            wait "$pid" || EXIT_STATUS=$?
            return 0
        fi
        sleep 0.2
    done
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    EXIT_STATUS=124
}

# The failure code of the installer's latest error report under HOME, or nothing.
reported_failure_code() {
    local report
    report=$(find "$1" -name installer-error.txt -print -quit 2>/dev/null || true)
    [ -n "$report" ] && head -n1 "$report" | sed -n 's/.*错误 //p'
}

# installed_version PREFIX: the version in the install record of the default location, or
# nothing when there is no installation there.
installed_version() {
    local record="$1/drive_c/Program Files/Vantrell企业版/.kestrin-vantrell-install.json"
    [ -f "$record" ] && sed -n 's/.*"version":"\([^"]*\)".*/\1/p' "$record"
}
