#!/usr/bin/env bash
# Start-up benchmark under Xvfb with openbox: median of 10 runs of the program (with the
# test page built in) against a bare WebKitGTK window showing the same page.
set -euo pipefail
source "$(dirname "$0")/../../scripts/lib/common.sh"
ensure_debs xvfb xauth dbus dbus-x11 openbox
[ -x "$VEYO_BUILD_DIR/tests/shell_e2e/veyo-desktop-e2e" ] && [ -x "$VEYO_BUILD_DIR/bench/startup/bench_bare_webkit" ] \
    || configure_and_build
export BENCH_DIR="$VEYO_ROOT/bench/startup" BENCH_RUNS="${BENCH_RUNS:-10}"
xvfb-run -a -s "-screen 0 1600x900x24" dbus-run-session -- bash -c '
    openbox --sm-disable >/dev/null 2>&1 &
    wm=$!
    sleep 0.5
    node "$BENCH_DIR/measure.mjs" "$VEYO_BUILD_DIR/tests/shell_e2e/veyo-desktop-e2e" \
        "$VEYO_BUILD_DIR/bench/startup/bench_bare_webkit" "$BENCH_RUNS"
    kill "$wm" 2>/dev/null || true'
