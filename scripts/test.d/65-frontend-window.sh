# The real program with the real front end: builds the program again now that dist/
# exists (step 50 built it), then runs every e2e/shell/frontend*.test.mjs in a virtual
# display against the stand-in service in test mode, inside a network namespace of their
# own (see run_in_netns), so port 8787 is theirs and the tests can cut the network.
#
# The files run in lanes side by side, each lane in a namespace, a virtual display, a
# session bus and a keyring of its own, with its own stand-in service. Within a lane the
# files run one after the other, as before.
#   VEYO_WINDOW_LANES=N   how many lanes (default 3; 1 runs every file in one lane)
#   VEYO_WINDOW_FILES="a.test.mjs b.test.mjs"   run only these files (in one lane)
# after: 10-native-build 50-web
# holds: build
# load: clock
set -euo pipefail
source "$(dirname "$0")/../lib/common.sh"

# The slow files, each lane's first: the first file listed for a lane opens it, and every
# file that no lane names goes to the last lane. Only the spread depends on this list;
# every frontend*.test.mjs runs whatever it says.
LANES=(
    "frontend-service-faults.test.mjs"
    "frontend-panels.test.mjs frontend-download-faults.test.mjs frontend-login.test.mjs"
)

if [ -z "${VEYO_IN_NETNS:-}" ]; then
    # Everything that may need the network happens out here.
    ensure_debs "${VEYO_WINDOW_DEBS[@]}"
    require_node
    [ -f "$VEYO_ROOT/dist/index.html" ] || die "the front end is not built (dist/index.html is missing)"
    # Configuring again re-evaluates the choice of embedded front end.
    configure_and_build
    bash "$VEYO_ROOT/tools/stand-in-service/prepare.sh" || die "could not prepare the stand-in service"
    npm_ci "$VEYO_ROOT/e2e/shell" >/dev/null

    cd "$VEYO_ROOT/e2e/shell"
    mapfile -t all < <(ls frontend*.test.mjs)
    [ ${#all[@]} -gt 0 ] || die "no frontend*.test.mjs in e2e/shell"
    lanes="${VEYO_WINDOW_LANES:-3}"
    [[ "$lanes" =~ ^[1-9][0-9]*$ ]] || die "VEYO_WINDOW_LANES must be a positive number"
    declare -a lane_files=()
    if [ -n "${VEYO_WINDOW_FILES:-}" ]; then
        lane_files=("$VEYO_WINDOW_FILES")
    else
        declare -A placed=()
        for ((i = 0; i < lanes - 1 && i < ${#LANES[@]}; i++)); do
            files=""
            for f in ${LANES[$i]}; do
                [ -f "$f" ] || continue
                files+="${files:+ }$f"
                placed[$f]=1
            done
            [ -n "$files" ] && lane_files+=("$files")
        done
        rest=""
        for f in "${all[@]}"; do
            [ -n "${placed[$f]:-}" ] || rest+="${rest:+ }$f"
        done
        [ -n "$rest" ] && lane_files+=("$rest")
    fi

    logs="$(mktemp -d)"
    trap 'rm -rf "$logs"' EXIT
    pids=()
    for i in "${!lane_files[@]}"; do
        say "lane $((i + 1)): ${lane_files[$i]}"
        (
            start=$SECONDS
            status=0
            VEYO_IN_NETNS=1 VEYO_WINDOW_FILES="${lane_files[$i]}" run_in_netns bash "$0" \
                >"$logs/$i.log" 2>&1 || status=$?
            echo "$status $((SECONDS - start))" >"$logs/$i.status"
        ) &
        pids+=($!)
    done
    wait "${pids[@]}" || true

    failed=0
    for i in "${!lane_files[@]}"; do
        read -r status seconds <"$logs/$i.status" || { status=1 seconds='?'; }
        say "lane $((i + 1)) ($([ "$status" = 0 ] && echo passed || echo "FAILED, exit $status") in ${seconds}s): ${lane_files[$i]}"
        cat "$logs/$i.log"
        [ "$status" = 0 ] || failed=1
    done
    exit $failed
fi

program="$VEYO_BUILD_DIR/src/app/veyo-desktop"
[ -x "$program" ] || die "the program was not built: $program"
source "$VEYO_ROOT/scripts/lib/standin.sh"
keyring_home="$(mktemp -d)"
trap 'stop_stand_in_service; rm -rf "$keyring_home"' EXIT
# The dev profile's API base URL; test mode for the request log and injected faults.
start_stand_in_service 8787 --test-mode

cd "$VEYO_ROOT/e2e/shell"
export VEYO_BUILD_DIR VEYO_PROGRAM="$program" NO_AT_BRIDGE=1 VEYO_STANDIN_URL="$STANDIN_URL"
# The keyring daemon gets a home of its own, unlocked with a throw-away password.
mkdir -m 0700 "$keyring_home/run"
export KEYRING_HOME="$keyring_home" VEYO_WINDOW_FILES
xvfb-run -a -s "-screen 0 1600x900x24" dbus-run-session -- bash -c '
    HOME="$KEYRING_HOME" XDG_RUNTIME_DIR="$KEYRING_HOME/run" XDG_DATA_HOME="$KEYRING_HOME/data" \
        bash -c "echo -n e2e-keyring | gnome-keyring-daemon --unlock --components=secrets >/dev/null"
    openbox --sm-disable >/dev/null 2>&1 &
    wm=$!
    sleep 0.5
    status=0
    timeout 1200 node --test --test-force-exit --test-concurrency=1 $VEYO_WINDOW_FILES || status=$?
    kill "$wm" 2>/dev/null || true
    exit $status'
