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
# apt-get update runs at most once per run of the calling script.
ensure_debs() {
    local missing=() pkg
    for pkg in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
            missing+=("$pkg")
        fi
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    say "installing Debian packages: ${missing[*]}"
    if [ -z "${VEYO_APT_UPDATED:-}" ]; then
        as_root apt-get update -qq || die "apt-get update failed"
        VEYO_APT_UPDATED=1
        export VEYO_APT_UPDATED
    fi
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" \
        || die "could not install: ${missing[*]}"
}

# The packages every native build needs.
VEYO_BUILD_DEBS=(build-essential cmake pkg-config clang-format libsqlite3-dev nlohmann-json3-dev
    libssl-dev libasio-dev libgtest-dev libgmock-dev libcurl4-openssl-dev libglib2.0-dev
    libwebkit2gtk-4.1-dev libsecret-1-dev zlib1g-dev)

require_node() {
    command -v node >/dev/null 2>&1 || die "Node.js 20.19 or newer is needed (node not found)"
    node -e 'const [a,b]=process.versions.node.split(".").map(Number);process.exit(a>20||(a===20&&b>=19)?0:1)' \
        || die "Node.js 20.19 or newer is needed (found $(node --version))"
}

configure_and_build() {
    ensure_debs "${VEYO_BUILD_DEBS[@]}" ${VEYO_EXTRA_DEBS:-}
    cmake -S "$VEYO_ROOT" -B "$VEYO_BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo ${VEYO_CMAKE_ARGS:-} >/dev/null \
        || die "cmake configure failed"
    cmake --build "$VEYO_BUILD_DIR" -j"$(nproc)" || die "build failed"
}

# Runs a command in a network namespace of its own: only loopback, up, with a default
# route through it so the web view starts online. Fixed ports (the stand-in service's
# 8787) then never clash with other runs on the machine, and a test can take the
# network away and give it back (ip route del/add default dev lo) so the page really
# goes offline and online. Needs root (or sudo); everything the command needs from
# the network must be installed before.
run_in_netns() {
    ensure_debs iproute2
    as_root unshare -n -- bash -c 'ip link set lo up && ip route add default dev lo && exec "$@"' run_in_netns "$@"
}
