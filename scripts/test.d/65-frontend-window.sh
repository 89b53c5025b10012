# The real program with the real front end: builds the program again now that dist/
# exists (step 50 built it), then runs every e2e/shell/frontend*.test.mjs in a virtual
# display against the stand-in service in test mode, all inside a network namespace of
# their own (see run_in_netns), so port 8787 is ours and the tests can cut the network.
# Arguments name other test files (relative to e2e/shell) to run in that set-up instead.
set -euo pipefail
source "$(dirname "$0")/../lib/common.sh"

if [ -z "${VEYO_IN_NETNS:-}" ]; then
    # Everything that may need the network happens out here.
    ensure_debs xvfb xauth dbus dbus-x11 gstreamer1.0-plugins-good gstreamer1.0-libav gnome-keyring \
        openbox webkit2gtk-driver iproute2
    require_node
    [ -f "$VEYO_ROOT/dist/index.html" ] || die "the front end is not built (dist/index.html is missing)"
    # Configuring again re-evaluates the choice of embedded front end.
    configure_and_build
    bash "$VEYO_ROOT/tools/stand-in-service/prepare.sh" || die "could not prepare the stand-in service"
    (cd "$VEYO_ROOT/e2e/shell" && npm ci --no-audit --no-fund --loglevel=error >/dev/null)
    VEYO_IN_NETNS=1 run_in_netns bash "$0" "$@"
    exit $?
fi

program="$VEYO_BUILD_DIR/src/app/veyo-desktop"
[ -x "$program" ] || die "the program was not built: $program"
source "$VEYO_ROOT/scripts/lib/standin.sh"
keyring_home="$(mktemp -d)"
trap 'stop_stand_in_service; rm -rf "$keyring_home"' EXIT
# The dev profile's API base URL; test mode for the request log and injected faults.
start_stand_in_service 8787 --test-mode

cd "$VEYO_ROOT/e2e/shell"
tests=("$@")
[ ${#tests[@]} -gt 0 ] || tests=(frontend*.test.mjs)
export VEYO_BUILD_DIR VEYO_PROGRAM="$program" NO_AT_BRIDGE=1 VEYO_STANDIN_URL="$STANDIN_URL"
# The keyring daemon gets a home of its own, unlocked with a throw-away password.
mkdir -m 0700 "$keyring_home/run"
export KEYRING_HOME="$keyring_home"
xvfb-run -a -s "-screen 0 1600x900x24" dbus-run-session -- bash -c '
    HOME="$KEYRING_HOME" XDG_RUNTIME_DIR="$KEYRING_HOME/run" XDG_DATA_HOME="$KEYRING_HOME/data" \
        bash -c "echo -n e2e-keyring | gnome-keyring-daemon --unlock --components=secrets >/dev/null"
    openbox --sm-disable >/dev/null 2>&1 &
    wm=$!
    sleep 0.5
    status=0
    timeout 1200 node --test --test-force-exit --test-concurrency=1 "$@" || status=$?
    kill "$wm" 2>/dev/null || true
    exit $status' bash "${tests[@]}"
