# The credential store against a real gnome-keyring in a throw-away session bus, on a
# virtual display so that a password prompt, if one were raised, could really appear.
# after: 10-native-build
# load: clock
set -euo pipefail
source "$(dirname "$0")/../lib/common.sh"
ensure_debs gnome-keyring dbus dbus-x11 xvfb xauth

bin="$VEYO_BUILD_DIR/tests/platform/keyring_tests"
[ -x "$bin" ] || die "keyring tests not built: $bin"

scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

# $1: shell commands run in the session before the tests; $2: the gtest filter.
in_fresh_session() {
    local run="$scratch/$2"
    mkdir -m 0700 -p "$run/home" "$run/runtime"
    env -u DBUS_SESSION_BUS_ADDRESS -u XDG_CONFIG_HOME -u XDG_DATA_HOME \
        HOME="$run/home" XDG_RUNTIME_DIR="$run/runtime" NO_AT_BRIDGE=1 TMPDIR="$run" \
        timeout --kill-after=10 300 xvfb-run -a dbus-run-session -- bash -c "$1"'
            exec "$0" --gtest_filter="$1"' "$bin" "$2"
}

# An unlocked login keyring, as after a desktop login.
in_fresh_session 'printf %s keyring-test-password |
    gnome-keyring-daemon --unlock --components=secrets >/dev/null' 'Keyring.*'
# A keyring daemon that D-Bus starts on demand and that holds no keyring yet.
in_fresh_session ':' 'NoKeyring.*'
# The start's preparation of the store's threads, each alone in a process as at a start: with
# the keyring unlocked, locked, and absent.
unlock='printf %s keyring-test-password | gnome-keyring-daemon --unlock --components=secrets >/dev/null'
in_fresh_session "$unlock" 'PreparedThreads.UnlockedKeyring'
in_fresh_session "$unlock" 'PreparedThreads.LockedKeyring'
in_fresh_session ':' 'PreparedThreads.NoKeyring'
