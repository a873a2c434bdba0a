#!/usr/bin/env bash
# A desk of the tests' own: a virtual X server with a window manager on it, so the window tests that
# run on the desk see focus, activation and maximised windows as a user's desktop has them (the other
# tests run offscreen, where nothing of that happens).
#
#   eval "$(bash scripts/desk-test-server.sh start)"   # exports ZEL_DESK_DISPLAY and ZEL_DESK_DIR
#   bash scripts/desk-test-server.sh stop               # ends the display and window manager
#
# Where it cannot start, it says why on standard error and exports nothing: the desk tests then
# report themselves skipped.
set -euo pipefail

start() {
    if ! command -v Xvfb >/dev/null || ! command -v openbox >/dev/null; then
        echo "desk-test-server: Xvfb and openbox are not installed (scripts/setup.sh installs them);" \
             "the desk tests will be skipped" >&2
        return 0
    fi
    local dir
    dir=$(mktemp -d "${TMPDIR:-/tmp}/zel-desk.XXXXXX")
    # Xvfb picks a free display itself and writes its number to the descriptor it is given.
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$dir/display" </dev/null >"$dir/xvfb.log" 2>&1 &
    echo $! > "$dir/xvfb.pid"
    local display=""
    for _ in $(seq 1 100); do
        display=$(cat "$dir/display" 2>/dev/null || true)
        [ -n "$display" ] && break
        kill -0 "$(cat "$dir/xvfb.pid")" 2>/dev/null || break
        sleep 0.1
    done
    if [ -z "$display" ]; then
        echo "desk-test-server: Xvfb did not start; the desk tests will be skipped. Its log:" >&2
        sed 's/^/    /' "$dir/xvfb.log" >&2 || true
        stop_in "$dir"
        return 0
    fi
    display=":$display"
    HOME="$dir" DISPLAY="$display" openbox --sm-disable </dev/null >"$dir/openbox.log" 2>&1 &
    echo $! > "$dir/openbox.pid"
    # The window manager has taken the screen once it has set its check window on the root.
    local ready=""
    for _ in $(seq 1 100); do
        if DISPLAY="$display" xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; then
            ready=yes
            break
        fi
        kill -0 "$(cat "$dir/openbox.pid")" 2>/dev/null || break
        sleep 0.1
    done
    if [ -z "$ready" ]; then
        echo "desk-test-server: openbox did not start; the desk tests will be skipped. Its log:" >&2
        sed 's/^/    /' "$dir/openbox.log" >&2 || true
        stop_in "$dir"
        return 0
    fi
    echo "desk-test-server: desk ready on display $display (Xvfb with openbox)" >&2
    echo "export ZEL_DESK_DISPLAY=$display ZEL_DESK_DIR=$dir"
}

stop_in() {
    local dir="$1" pid
    for f in openbox.pid xvfb.pid; do
        [ -f "$dir/$f" ] || continue
        pid=$(cat "$dir/$f")
        kill "$pid" 2>/dev/null || true
        for _ in $(seq 1 50); do
            kill -0 "$pid" 2>/dev/null || break
            sleep 0.1
        done
    done
    rm -rf "$dir"
}

stop() {
    local dir="${ZEL_DESK_DIR:-}"
    [ -n "$dir" ] && [ -d "$dir" ] || return 0
    stop_in "$dir"
}

case "${1:-}" in
    start) start ;;
    stop) stop ;;
    *) echo "usage: $0 start|stop" >&2; exit 2 ;;
esac
