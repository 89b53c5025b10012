#!/usr/bin/env bash
# Idle cost of the program's screens in the real window under Xvfb (no GPU: Mesa's
# software rasteriser): the share of one core used over 10 s by the web processes, the
# UI process and the X server on the login screen, the home screen and the lesson viewer
# with a paused video, beside a bare WebKitGTK window showing a static page of the
# splash's pictures.
#   bench/idle/run.sh                            the figures
#   BENCH_IDLE_COMPOSITED=1 bench/idle/run.sh    also with WebKit's compositing forced on
#   BENCH_IDLE_SUSPECTS=1 bench/idle/run.sh      also each screen with one suspect off at a
#                                                time (CSS animations, filters, shadows,
#                                                backdrop filters, script timers)
# Needs the program built with the front end (web: npm run build). Asserts nothing.
set -euo pipefail
source "$(dirname "$0")/../../scripts/lib/common.sh"

if [ -z "${VEYO_IN_NETNS:-}" ]; then
    ensure_debs xvfb xauth dbus dbus-x11 openbox gstreamer1.0-plugins-good gstreamer1.0-libav \
        gnome-keyring webkit2gtk-driver iproute2
    require_node
    [ -f "$VEYO_ROOT/dist/index.html" ] || die "build the front end first: cd web && npm run build"
    # Configuring again picks up the built front end.
    configure_and_build >/dev/null
    bash "$VEYO_ROOT/tools/stand-in-service/prepare.sh" >/dev/null || die "could not prepare the stand-in service"
    (cd "$VEYO_ROOT/e2e/shell" && npm ci --no-audit --no-fund --loglevel=error >/dev/null)
    # The rest in a network namespace of our own, so the stand-in's fixed port is ours.
    VEYO_IN_NETNS=1 run_in_netns bash "$0" "$@"
    exit $?
fi

source "$VEYO_ROOT/scripts/lib/standin.sh"
keyring_home="$(mktemp -d)"
trap 'stop_stand_in_service; rm -rf "$keyring_home"' EXIT
start_stand_in_service 8787 --test-mode >/dev/null
mkdir -m 0700 "$keyring_home/run"
export KEYRING_HOME="$keyring_home" VEYO_STANDIN_URL="$STANDIN_URL" NO_AT_BRIDGE=1
xvfb-run -a -s "-screen 0 1600x900x24" dbus-run-session -- bash -c '
    HOME="$KEYRING_HOME" XDG_RUNTIME_DIR="$KEYRING_HOME/run" XDG_DATA_HOME="$KEYRING_HOME/data" \
        bash -c "echo -n bench-keyring | gnome-keyring-daemon --unlock --components=secrets >/dev/null"
    openbox --sm-disable >/dev/null 2>&1 &
    wm=$!
    sleep 0.5
    status=0
    node "$VEYO_ROOT/bench/idle/measure.mjs" "$VEYO_BUILD_DIR/src/app/veyo-desktop" \
        "$VEYO_BUILD_DIR/bench/startup/bench_bare_webkit" || status=$?
    kill "$wm" 2>/dev/null || true
    exit $status'
