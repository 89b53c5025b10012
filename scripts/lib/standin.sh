# Starting and stopping the stand-in service from other scripts (scripts/run, the
# end-to-end steps). Source after common.sh, do not run.
#
#   start_stand_in_service [port] [extra server args...]
#       prepares the service, starts it in the background on 127.0.0.1 and waits
#       until it listens; sets STANDIN_URL and STANDIN_PID (empty when a service
#       already answered on that port and was reused). Port 0 takes a free one.
#   stop_stand_in_service
#       stops the service this shell started, if any.

STANDIN_DIR="$VEYO_ROOT/tools/stand-in-service"

start_stand_in_service() {
    local port="${1:-8787}"
    shift || true
    bash "$STANDIN_DIR/prepare.sh" || die "could not prepare the stand-in service"

    if [ "$port" != 0 ] && command -v curl >/dev/null 2>&1 &&
        curl -fsS -m 2 "http://127.0.0.1:$port/api/v1/versions/latest" >/dev/null 2>&1; then
        STANDIN_URL="http://127.0.0.1:$port"
        STANDIN_PID=""
        export STANDIN_URL STANDIN_PID
        say "stand-in service already running at $STANDIN_URL"
        return 0
    fi

    local log
    log="$(mktemp "${TMPDIR:-/tmp}/stand-in-service.XXXXXX.log")"
    node "$STANDIN_DIR/server.js" --port "$port" "$@" >"$log" 2>&1 &
    STANDIN_PID=$!
    local i url=""
    for i in $(seq 1 100); do
        url="$(sed -n 's/^stand-in service listening on //p' "$log" | head -n 1)"
        [ -n "$url" ] && break
        if ! kill -0 "$STANDIN_PID" 2>/dev/null; then
            cat "$log" >&2
            die "the stand-in service did not start"
        fi
        sleep 0.1
    done
    [ -n "$url" ] || { kill "$STANDIN_PID" 2>/dev/null; cat "$log" >&2; die "the stand-in service did not report its port"; }
    STANDIN_URL="$url"
    STANDIN_LOG="$log"
    export STANDIN_URL STANDIN_PID STANDIN_LOG
    say "stand-in service at $STANDIN_URL (log: $log)"
}

stop_stand_in_service() {
    if [ -n "${STANDIN_PID:-}" ] && kill -0 "$STANDIN_PID" 2>/dev/null; then
        kill "$STANDIN_PID" 2>/dev/null || true
        wait "$STANDIN_PID" 2>/dev/null || true
    fi
    STANDIN_PID=""
}
