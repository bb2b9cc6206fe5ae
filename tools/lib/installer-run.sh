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

# prepare_wine_prefix PREFIX: makes PREFIX a wineboot-initialised Windows 10 machine. No display
# is used and nothing is asked (no Mono or Gecko prompts: the demo needs neither). The registry
# files are written when the prefix's Wine server exits, which this waits for.
prepare_wine_prefix() {
    WINEPREFIX="$1" WINEDLLOVERRIDES="mscoree,mshtml=" WINEDEBUG=-all \
        env -u DISPLAY wineboot --init >/dev/null 2>&1
    WINEPREFIX="$1" WINEDEBUG=-all wine winecfg -v win10 >/dev/null 2>&1
    WINEPREFIX="$1" wineserver -w
}

# start_release_server SERVER PACKAGE LOG [release-server flags...]: starts the release server on
# a port of 127.0.0.1 the system chooses and waits until it listens. Sets RELEASE_SERVER_PID and
# RELEASE_SERVER_PORT, and exports VANTRELL_TEST_ENTRY_PORT so that the test-entry installer
# started afterwards talks to this server. Fails when the server ends first.
start_release_server() {
    local server=$1 package=$2 log=$3
    shift 3
    # A port file of an earlier run must not be read for this one's.
    rm -f "$log.port"
    "$server" --package "$package" --port 0 "$@" >"$log.port" 2>"$log" &
    RELEASE_SERVER_PID=$!
    local port
    for _ in $(seq 1 200); do
        port=$(head -n1 "$log.port" 2>/dev/null || true)
        if [[ "$port" =~ ^[0-9]+$ ]]; then
            RELEASE_SERVER_PORT=$port
            export VANTRELL_TEST_ENTRY_PORT=$port
            return 0
        fi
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

# fresh_failure_code HOME MARKER: the failure code of an error report under HOME written after
# the file MARKER, or nothing (a report of an earlier run does not count).
fresh_failure_code() {
    local report
    report=$(find "$1" -name installer-error.txt -newer "$2" -print -quit 2>/dev/null || true)
    [ -n "$report" ] && head -n1 "$report" | sed -n 's/.*错误 //p'
}

# installed_version PREFIX: the version in the install record of the default location, or
# nothing when there is no installation there.
installed_version() {
    local record="$1/drive_c/Program Files/Vantrell企业版/.kestrin-vantrell-install.json"
    [ -f "$record" ] && sed -n 's/.*"version":"\([^"]*\)".*/\1/p' "$record"
}
