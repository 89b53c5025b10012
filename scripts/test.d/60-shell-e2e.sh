# End-to-end tests of the desktop shell: the test build driven through WebKitWebDriver
# in a virtual display with a window manager and a session bus, inside a network namespace
# of their own (see run_in_netns): their helper servers listen on every address of it,
# standing for local services that pages must not reach by any name of the machine.
# after: 10-native-build
# holds: display
# load: clock
set -euo pipefail
source "$(dirname "$0")/../lib/common.sh"
if [ -z "${VEYO_IN_NETNS:-}" ]; then
    # Everything that may need the network happens out here.
    ensure_debs "${VEYO_WINDOW_DEBS[@]}"
    require_node
    [ -x "$VEYO_BUILD_DIR/tests/shell_e2e/veyo-desktop-e2e" ] || die "the test program is not built"
    npm_ci "$VEYO_ROOT/e2e/shell" >/dev/null
    VEYO_IN_NETNS=1 run_in_netns bash "$VEYO_ROOT/scripts/test.d/$(basename "$0")"
    exit
fi
cd "$VEYO_ROOT/e2e/shell"
# The verdicts of the screen comparison (scripts/screens) on made-up pictures.
node --test screens/compare.test.mjs
export VEYO_BUILD_DIR NO_AT_BRIDGE=1
# The whole session, and so every keyring daemon in it (also one D-Bus starts on demand),
# gets a throw-away home; the program gets a fresh one per start from the tests.
keyring_home="$(mktemp -d)"
trap 'rm -rf "$keyring_home"' EXIT
mkdir -m 0700 "$keyring_home/run"
in_session() {
    env -u DBUS_SESSION_BUS_ADDRESS -u XDG_CONFIG_HOME -u XDG_CACHE_HOME \
        HOME="$keyring_home" XDG_RUNTIME_DIR="$keyring_home/run" XDG_DATA_HOME="$keyring_home/data" \
        xvfb-run -a -s "-screen 0 1600x900x24" dbus-run-session -- bash -c "$1"
}

# An unlocked keyring, as after a desktop login.
in_session '
    echo -n e2e-keyring | gnome-keyring-daemon --unlock --components=secrets >/dev/null
    openbox --sm-disable >/dev/null 2>&1 &
    wm=$!
    sleep 0.5
    status=0
    timeout 300 node --test --test-force-exit --test-concurrency=1 shell.test.mjs || status=$?
    kill "$wm" 2>/dev/null || true
    exit $status'

# Again with that keyring locked: a new daemon finds it and nobody unlocks it.
in_session '
    gnome-keyring-daemon --start --components=secrets >/dev/null
    openbox --sm-disable >/dev/null 2>&1 &
    wm=$!
    sleep 0.5
    status=0
    VEYO_E2E_LOCKED_KEYRING=1 timeout 120 node --test --test-force-exit --test-concurrency=1 locked-keyring.test.mjs || status=$?
    kill "$wm" 2>/dev/null || true
    exit $status'
