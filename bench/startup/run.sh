#!/usr/bin/env bash
# Start-up benchmarks under Xvfb with openbox, medians of 10 runs:
#  1. the program with the test page built in, against a bare WebKitGTK window showing
#     the same page (window shown, first script);
#  2. the program with the built front end, against the bare window painting a static
#     page of the splash's pictures (first painted frame, login screen ready, blank
#     frames between them), read off the X server's framebuffer.
set -euo pipefail
source "$(dirname "$0")/../../scripts/lib/common.sh"
ensure_debs xvfb xauth dbus dbus-x11 openbox
[ -x "$VEYO_BUILD_DIR/tests/shell_e2e/veyo-desktop-e2e" ] && [ -x "$VEYO_BUILD_DIR/bench/startup/bench_bare_webkit" ] \
    || configure_and_build
export BENCH_DIR="$VEYO_ROOT/bench/startup" BENCH_RUNS="${BENCH_RUNS:-10}"
fbdir="$(mktemp -d)"
trap 'rm -rf "$fbdir"' EXIT
export BENCH_FBDIR="$fbdir" BENCH_FRONTEND=""
if [ -f "$VEYO_ROOT/dist/index.html" ]; then
    BENCH_FRONTEND="$VEYO_BUILD_DIR/src/app/veyo-desktop"
else
    echo "note: no built front end (dist/index.html); the front-end figures are skipped" >&2
fi
xvfb-run -a -s "-screen 0 1600x900x24 -br -fbdir $fbdir" dbus-run-session -- bash -c '
    openbox --sm-disable >/dev/null 2>&1 &
    wm=$!
    sleep 0.5
    echo "== test page: program against the bare window"
    node "$BENCH_DIR/measure.mjs" "$VEYO_BUILD_DIR/tests/shell_e2e/veyo-desktop-e2e" \
        "$VEYO_BUILD_DIR/bench/startup/bench_bare_webkit" "$BENCH_RUNS"
    if [ -n "$BENCH_FRONTEND" ]; then
        echo "== built front end: program against the bare window with a static splash"
        node "$BENCH_DIR/measure-frontend.mjs" "$BENCH_FRONTEND" \
            "$VEYO_BUILD_DIR/bench/startup/bench_bare_webkit" "$VEYO_ROOT" \
            /bench/startup/static-splash.html "$BENCH_FBDIR/Xvfb_screen0" "$BENCH_RUNS"
    fi
    kill "$wm" 2>/dev/null || true'
