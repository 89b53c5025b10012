# The credential store against a real gnome-keyring in a throw-away session bus, on a
# virtual display so that a password prompt, if one were raised, could really appear.
set -euo pipefail
source "$(dirname "$0")/../lib/common.sh"
ensure_debs gnome-keyring dbus dbus-x11 xvfb xauth

bin="$VEYO_BUILD_DIR/tests/keyring/keyring_tests"
[ -x "$bin" ] || die "keyring tests not built: $bin"

scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
mkdir -m 0700 "$scratch/home" "$scratch/runtime"

env -u DBUS_SESSION_BUS_ADDRESS -u XDG_CONFIG_HOME -u XDG_DATA_HOME \
    HOME="$scratch/home" XDG_RUNTIME_DIR="$scratch/runtime" NO_AT_BRIDGE=1 TMPDIR="$scratch" \
    timeout --kill-after=10 300 xvfb-run -a dbus-run-session -- bash -c '
        printf %s "keyring-test-password" | gnome-keyring-daemon --unlock --components=secrets >/dev/null
        exec "$0"' "$bin"
