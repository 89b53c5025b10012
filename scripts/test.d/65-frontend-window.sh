# The real program with the real front end: builds the program again now that dist/
# exists (step 50 built it), then runs every e2e/shell/frontend*.test.mjs in a virtual
# display against the stand-in service in test mode, inside a network namespace of their
# own (see run_in_netns), so port 8787 is theirs and the tests can cut the network.
#
# The files run in lanes side by side, each lane in a network namespace, a virtual display,
# a session bus and a keyring of its own, with its own stand-in service. Within a lane the
# files run one after the other, by name, as before. Two lanes, and no other step with a
# window or a browser at the same time ("holds: display"): with more of them at once the
# machine grew slow enough for the tests' waits to run out.
#   VEYO_WINDOW_LANES=N   how many lanes (default 2; 1 runs every file in one lane)
#   VEYO_WINDOW_FILES="a.test.mjs b.test.mjs"   run only these files (in one lane)
# after: 10-native-build 50-web
# holds: build display
# load: clock
set -euo pipefail
source "$(dirname "$0")/../lib/common.sh"

# About how long each file takes (seconds, alone on a quiet machine), to spread them over
# the lanes evenly: the longest first, each to the lane with the least so far. A file not
# named here counts as 30. Only the spread depends on this table; every
# frontend*.test.mjs runs whatever it says.
declare -A SECONDS_OF=(
    [frontend-service-faults.test.mjs]=177 [frontend-panels.test.mjs]=70
    [frontend-road.test.mjs]=47 [frontend-download-faults.test.mjs]=42
    [frontend-home.test.mjs]=33 [frontend-viewer.test.mjs]=103 [frontend-login.test.mjs]=16
    [frontend-service-html.test.mjs]=65 [frontend-local-media.test.mjs]=45 [frontend.test.mjs]=7
    [frontend-offline-scheme.test.mjs]=2 [frontend-held-request.test.mjs]=105
    [frontend-content-rules.test.mjs]=35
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
    lanes="${VEYO_WINDOW_LANES:-2}"
    [[ "$lanes" =~ ^[1-9][0-9]*$ ]] || die "VEYO_WINDOW_LANES must be a positive number"
    declare -a lane_files=() lane_seconds=()
    if [ -n "${VEYO_WINDOW_FILES:-}" ]; then
        lane_files=("$VEYO_WINDOW_FILES")
    else
        for ((i = 0; i < lanes; i++)); do lane_files[i]="" lane_seconds[i]=0; done
        mapfile -t longest_first < <(for f in "${all[@]}"; do echo "${SECONDS_OF[$f]:-30} $f"; done | sort -k1,1nr -k2 | cut -d' ' -f2)
        for f in "${longest_first[@]}"; do
            least=0
            for ((i = 1; i < lanes; i++)); do
                if [ "${lane_seconds[i]}" -lt "${lane_seconds[least]}" ]; then least=$i; fi
            done
            lane_files[least]+="${lane_files[least]:+ }$f"
            lane_seconds[least]=$((lane_seconds[least] + ${SECONDS_OF[$f]:-30}))
        done
        # Within a lane the files keep the order they had in one: by name.
        for ((i = lanes - 1; i >= 0; i--)); do
            if [ -z "${lane_files[i]}" ]; then unset 'lane_files[i]'; continue; fi
            lane_files[i]="$(tr ' ' '\n' <<<"${lane_files[i]}" | sort | tr '\n' ' ')"
            lane_files[i]="${lane_files[i]% }"
        done
    fi

    logs="$(mktemp -d)"
    trap 'rm -rf "$logs"' EXIT
    pids=()
    for i in "${!lane_files[@]}"; do
        say "lane $((i + 1)): ${lane_files[$i]}"
        (
            start=$SECONDS
            status=0
            VEYO_IN_NETNS=1 VEYO_WINDOW_FILES="${lane_files[$i]}" run_in_netns bash "$VEYO_ROOT/scripts/test.d/$(basename "$0")" \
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
