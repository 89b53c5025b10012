#!/usr/bin/env bash
# Offline media in the real window: our loopback server against Debian's nginx serving
# the same long H.264/AAC video on loopback into the same window. Two figures, each the
# median of BENCH_RUNS (default 10) interleaved runs, printed with their ratio:
#   start: from asking for the offline stream URL (ours) or setting the nginx URL to the
#          video's first "playing" event;
#   seek:  from setting currentTime to the middle of the video to its "seeked" event.
# Needs the program built with the front end (web: npm run build). Asserts nothing.
set -euo pipefail
source "$(dirname "$0")/../../scripts/lib/common.sh"
cd "$VEYO_ROOT"
media="$VEYO_BUILD_DIR/bench-media"
video="$media/long.mp4"

if [ -z "${VEYO_IN_NETNS:-}" ]; then
ensure_debs xvfb xauth dbus dbus-x11 openbox gstreamer1.0-plugins-good gstreamer1.0-libav \
    webkit2gtk-driver nginx-light ffmpeg iproute2
require_node
[ -f "$VEYO_ROOT/dist/index.html" ] || die "build the front end first: cd web && npm run build"
cmake -S "$VEYO_ROOT" -B "$VEYO_BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$VEYO_BUILD_DIR" -j4 --target veyo-desktop >/dev/null
(cd "$VEYO_ROOT/e2e/shell" && npm ci --no-audit --no-fund --loglevel=error >/dev/null)

# The video is made once and kept with the build.
mkdir -p "$media"
if [ ! -s "$video" ]; then
    say "making a 10-minute H.264/AAC video"
    ffmpeg -v error -y -f lavfi -i "testsrc2=size=640x360:rate=25" -f lavfi -i "sine=frequency=440:sample_rate=44100" \
        -t 600 -c:v libx264 -preset veryfast -crf 30 -g 50 -pix_fmt yuv420p -c:a aac -b:a 64k \
        -movflags +faststart "$video.tmp.mp4"
    mv "$video.tmp.mp4" "$video"
fi
# The rest in a network namespace of our own: the page's service calls go nowhere,
# whatever else listens on this machine's loopback.
VEYO_IN_NETNS=1 run_in_netns bash "$0" "$@"
exit $?
fi

work="$(mktemp -d /tmp/veyo-bench-media.XXXXXX)"
chmod 755 "$work"
mkdir -p "$work/www" "$work/tmp"
cp "$video" "$work/www/long.mp4"
chmod 644 "$work/www/long.mp4"
nginx_pid=""
cleanup() {
    [ -n "$nginx_pid" ] && kill "$nginx_pid" 2>/dev/null || true
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

nginx_port=""
for _ in $(seq 20); do
    candidate=$(shuf -i 20000-32000 -n 1)
    cat >"$work/nginx.conf" <<CONF
daemon off;
worker_processes 2;
pid $work/nginx.pid;
error_log $work/nginx-error.log;
events { worker_connections 1024; }
http {
    access_log off;
    sendfile on;
    types { video/mp4 mp4; }
    client_body_temp_path $work/tmp/body;
    proxy_temp_path $work/tmp/proxy;
    fastcgi_temp_path $work/tmp/fastcgi;
    uwsgi_temp_path $work/tmp/uwsgi;
    scgi_temp_path $work/tmp/scgi;
    server {
        listen 127.0.0.1:$candidate;
        root $work/www;
        # As our server answers: nothing kept by the web view between runs.
        add_header Cache-Control "no-store, no-cache, must-revalidate" always;
    }
}
CONF
    nginx -p "$work" -c "$work/nginx.conf" -e "$work/nginx-error.log" &
    nginx_pid=$!
    sleep 0.5
    if kill -0 "$nginx_pid" 2>/dev/null; then nginx_port=$candidate; break; fi
    nginx_pid=""
done
[ -n "$nginx_port" ] || die "nginx did not start: $(cat "$work/nginx-error.log")"

export BENCH_RUNS="${BENCH_RUNS:-10}" BENCH_VIDEO="$work/www/long.mp4" \
    BENCH_NGINX_URL="http://127.0.0.1:${nginx_port}/long.mp4" \
    VEYO_PROGRAM="$VEYO_BUILD_DIR/src/app/veyo-desktop" NO_AT_BRIDGE=1
say "measuring, $BENCH_RUNS runs each"
xvfb-run -a -s "-screen 0 1600x900x24" dbus-run-session -- bash -c '
    openbox --sm-disable >/dev/null 2>&1 &
    wm=$!
    sleep 0.5
    status=0
    node "$VEYO_ROOT/bench/media/measure.mjs" || status=$?
    kill "$wm" 2>/dev/null || true
    exit $status'
