# Shared helpers for scripts/run, scripts/test and their steps. Source, do not run.

VEYO_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
export VEYO_ROOT
VEYO_BUILD_DIR="${VEYO_BUILD_DIR:-$VEYO_ROOT/build}"
export VEYO_BUILD_DIR

say() { printf '\n== %s\n' "$*"; }
die() { printf 'error: %s\n' "$*" >&2; exit 1; }

as_root() {
    if [ "$(id -u)" = 0 ]; then "$@"; else sudo "$@"; fi
}

# Installs the Debian packages that are missing; does nothing when all are there.
# apt-get update runs at most once per run of the calling script. Callers running side by
# side (the steps of scripts/test) take turns: dpkg allows one at a time.
ensure_debs() {
    local missing=() pkg
    for pkg in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
            missing+=("$pkg")
        fi
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    (
        flock 9
        say "installing Debian packages: ${missing[*]}"
        if [ -z "${VEYO_APT_UPDATED:-}" ]; then
            as_root apt-get update -qq || die "apt-get update failed"
        fi
        as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
            -o DPkg::Lock::Timeout=600 "${missing[@]}" || die "could not install: ${missing[*]}"
    ) 9>"${TMPDIR:-/tmp}/veyo-ensure-debs.lock" || exit 1
    VEYO_APT_UPDATED=1
    export VEYO_APT_UPDATED
}

# The Debian packages, by what needs them. scripts/test installs them all at once
# (VEYO_TEST_DEBS): one apt-get run is far quicker than one per step.
# Every native build.
VEYO_BUILD_DEBS=(build-essential cmake pkg-config clang-format libsqlite3-dev nlohmann-json3-dev
    libssl-dev libasio-dev libgtest-dev libgmock-dev libcurl4-openssl-dev libglib2.0-dev
    libwebkit2gtk-4.1-dev libsecret-1-dev zlib1g-dev)
# The fuzz targets (clang with libFuzzer and the sanitizers' runtimes).
VEYO_FUZZ_DEBS=(clang llvm libclang-rt-14-dev)
# A real window in a virtual display, with a session bus, a keyring and the media codecs;
# the driver for the end-to-end tests; iproute2 for run_in_netns; xdotool for input that
# WebDriver cannot give (a middle button, the engine's own menu).
VEYO_WINDOW_DEBS=(xvfb xauth dbus dbus-x11 gstreamer1.0-plugins-good gstreamer1.0-libav gnome-keyring
    openbox webkit2gtk-driver iproute2 xdotool)
# The stand-in service's demo media.
VEYO_STANDIN_DEBS=(ffmpeg sox fonts-dejavu-core)
# The front end's browser tests.
VEYO_BROWSER_DEBS=(chromium)
VEYO_TEST_DEBS=("${VEYO_BUILD_DEBS[@]}" "${VEYO_FUZZ_DEBS[@]}" "${VEYO_WINDOW_DEBS[@]}"
    "${VEYO_STANDIN_DEBS[@]}" "${VEYO_BROWSER_DEBS[@]}")

# npm ci in a folder. Within one run of scripts/test (VEYO_RUN_ID set) it happens once per
# folder: steps running side by side share the folder's node_modules, and a second npm ci
# would pull them away under a step that is using them.
npm_ci() {
    local dir="$1" stamp="$1/node_modules/.veyo-run"
    (
        flock 9
        if [ -n "${VEYO_RUN_ID:-}" ] && [ "$(cat "$stamp" 2>/dev/null)" = "$VEYO_RUN_ID" ]; then
            exit 0
        fi
        cd "$dir" && npm ci --no-audit --no-fund --loglevel=error || exit 1
        [ -z "${VEYO_RUN_ID:-}" ] || printf '%s\n' "$VEYO_RUN_ID" >"$stamp"
    ) 9>"$(lock_file npm-ci "$dir")"
}

# A lock file for one thing in one folder (so that other checkouts on the machine do not wait).
lock_file() {
    printf '%s/veyo-%s.%s.lock' "${TMPDIR:-/tmp}" "$1" "$(printf %s "$2" | md5sum | cut -c1-16)"
}

require_node() {
    command -v node >/dev/null 2>&1 || die "Node.js 20.19 or newer is needed (node not found)"
    node -e 'const [a,b]=process.versions.node.split(".").map(Number);process.exit(a>20||(a===20&&b>=19)?0:1)' \
        || die "Node.js 20.19 or newer is needed (found $(node --version))"
}

# VEYO_BUILD_NICE: the build's niceness (scripts/test sets 10: tests running beside it
# wait on clocks, a build does not).
configure_and_build() {
    ensure_debs "${VEYO_BUILD_DEBS[@]}" ${VEYO_EXTRA_DEBS:-}
    cmake -S "$VEYO_ROOT" -B "$VEYO_BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo ${VEYO_CMAKE_ARGS:-} >/dev/null \
        || die "cmake configure failed"
    nice -n "${VEYO_BUILD_NICE:-0}" cmake --build "$VEYO_BUILD_DIR" -j"$(nproc)" || die "build failed"
}

# Builds targets of a folder that the program itself does not need (sanitizer and fuzz
# builds) at the lowest priority: beside the other steps of scripts/test it gets only the
# processor time that they leave. Their tests then run at the usual priority, since some
# wait on clocks.
side_build() {
    local dir="$1"
    shift
    nice -n 19 cmake --build "$dir" -j"$(nproc)" --target "$@"
}

# The ThreadSanitizer build in build-tsan/, shared by the steps that run tests under it:
# configured once (a later build configures again by itself when a CMakeLists changes),
# and only the test programs those steps run, all of them, so whichever step comes first
# builds for both.
tsan_build() {
    local dir="${VEYO_BUILD_DIR}-tsan"
    ensure_debs "${VEYO_BUILD_DEBS[@]}"
    if [ ! -f "$dir/CMakeCache.txt" ] || [ ! -f "$dir/Makefile" ]; then
        cmake -S "$VEYO_ROOT" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVEYO_TSAN=ON \
            -DCMAKE_CXX_FLAGS=-Wno-tsan >/dev/null || die "cmake configure (ThreadSanitizer) failed"
    fi
    side_build "$dir" app_tests common_tests video_server_tests || die "ThreadSanitizer build failed"
    TSAN_DIR="$dir"
}

# Runs a command in a network namespace of its own: only loopback, up, with a default
# route through it so the web view starts online. Fixed ports (the stand-in service's
# 8787) then never clash with other runs on the machine, and a test can take the
# network away and give it back (ip route del/add default dev lo) so the page really
# goes offline and online. Its loopback interface also gets an address of each kind that
# is not loopback (from the ranges kept for documentation), so that tests can reach the
# machine by an address of its own, as pages on a school's network could. Needs root (or
# sudo); everything the command needs from the network must be installed before.
run_in_netns() {
    ensure_debs iproute2
    as_root unshare -n -- bash -c 'ip link set lo up && ip route add default dev lo &&
        ip addr add 198.51.100.7/32 dev lo && { ip -6 addr add 2001:db8:7e57::7/128 dev lo 2>/dev/null || true; } &&
        exec "$@"' run_in_netns "$@"
}
