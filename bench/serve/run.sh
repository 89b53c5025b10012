#!/usr/bin/env bash
# Loopback server against Debian's nginx on the same 256 MiB file, both with
# "Connection: close": req/s for random 64 KiB ranges, MB/s for whole-file GETs, and our
# peak RSS. Prints figures and ratios; asserts nothing.
#   BENCH_SECONDS (default 10)  BENCH_THREADS (io threads and nginx workers, default 2)
#   BENCH_RANGE_CONNECTIONS (default 32)  BENCH_FILE_CONNECTIONS (default 4)
#   BENCH_ROUNDS (default 3): the two servers take turns; each figure is the median.
set -euo pipefail
source "$(dirname "$0")/../../scripts/lib/common.sh"
cd "$VEYO_ROOT"

seconds="${BENCH_SECONDS:-10}"
threads="${BENCH_THREADS:-2}"
range_conns="${BENCH_RANGE_CONNECTIONS:-32}"
file_conns="${BENCH_FILE_CONNECTIONS:-4}"
rounds="${BENCH_ROUNDS:-3}"
size=$((256 * 1024 * 1024))

ensure_debs "${VEYO_BUILD_DEBS[@]}" nginx-light wrk
cmake -S "$VEYO_ROOT" -B "$VEYO_BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$VEYO_BUILD_DIR" -j"$(nproc)" --target serve_bench_server >/dev/null
server_bin="$VEYO_BUILD_DIR/bench/serve/serve_bench_server"

work="$(mktemp -d /tmp/veyo-bench-serve.XXXXXX)"
chmod 755 "$work"
mkdir -p "$work/www" "$work/tmp"
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

say "making a ${size}-byte file"
head -c "$size" /dev/urandom >"$work/www/lesson.bin"
chmod 644 "$work/www/lesson.bin"
cat "$work/www/lesson.bin" >/dev/null  # into the page cache for both servers

# Ours: prints "<port> <path>" and serves until its stdin closes.
mkfifo "$work/ctl"
"$server_bin" "$work/www/lesson.bin" "$threads" 4 <"$work/ctl" >"$work/ours.txt" &
ours_pid=$!
pids+=("$ours_pid")
exec 3>"$work/ctl"
for _ in $(seq 100); do [ -s "$work/ours.txt" ] && break; sleep 0.05; done
read -r ours_port ours_path <"$work/ours.txt"
ours_url="http://127.0.0.1:${ours_port}${ours_path}"

nginx_port=""
for _ in $(seq 20); do
    candidate=$(shuf -i 20000-32000 -n 1)
    cat >"$work/nginx.conf" <<CONF
daemon off;
worker_processes $threads;
pid $work/nginx.pid;
error_log $work/nginx-error.log;
events { worker_connections 8192; }
http {
    access_log off;
    sendfile on;
    tcp_nopush on;
    default_type application/octet-stream;
    client_body_temp_path $work/tmp/body;
    proxy_temp_path $work/tmp/proxy;
    fastcgi_temp_path $work/tmp/fastcgi;
    uwsgi_temp_path $work/tmp/uwsgi;
    scgi_temp_path $work/tmp/scgi;
    server {
        listen 127.0.0.1:$candidate;
        root $work/www;
    }
}
CONF
    nginx -p "$work" -c "$work/nginx.conf" -e "$work/nginx-error.log" &
    npid=$!
    sleep 0.5
    if kill -0 "$npid" 2>/dev/null; then nginx_port=$candidate; pids+=("$npid"); break; fi
done
[ -n "$nginx_port" ] || die "nginx did not start: $(cat "$work/nginx-error.log")"
nginx_url="http://127.0.0.1:${nginx_port}/lesson.bin"
for _ in $(seq 50); do [ -s "$work/nginx.pid" ] && break; sleep 0.1; done
nginx_master=$(cat "$work/nginx.pid")

curl_check() {
    local got
    got=$(curl -s -o /dev/null -w '%{http_code} %{size_download}' -H 'Range: bytes=0-65535' "$1") || true
    [ "$got" = "206 65536" ] || die "$2 did not answer a range as expected: $got"
}
if command -v curl >/dev/null; then
    curl_check "$ours_url" "our server"
    curl_check "$nginx_url" "nginx"
fi

# CPU time (clock ticks) of a server: the process and its child processes.
cpu_ticks() {
    local total=0 p
    for p in "$1" $(pgrep -P "$1" || true); do
        total=$((total + $(awk '{print $14 + $15}' "/proc/$p/stat" 2>/dev/null || echo 0)))
    done
    echo "$total"
}

# wrk's figures: requests per second, MB per second and the server's CPU microseconds
# per request (steadier than throughput on a busy machine).
run_wrk() {
    local server_pid=$1 out before after
    shift
    before=$(cpu_ticks "$server_pid")
    out=$(wrk -t"$threads" "$@" 2>&1)
    after=$(cpu_ticks "$server_pid")
    printf '%s\n' "$out" >&2
    if printf '%s\n' "$out" | grep -q "Non-2xx"; then echo "warning: non-2xx answers" >&2; fi
    local rps tps
    rps=$(printf '%s\n' "$out" | awk '/^Requests\/sec:/ {print $2}')
    tps=$(printf '%s\n' "$out" | awk '/^Transfer\/sec:/ {print $2}')
    local mbps
    mbps=$(awk -v t="$tps" 'BEGIN {
        n = t + 0; u = t; sub(/^[0-9.]+/, "", u);
        f = (u == "GB") ? 1024 : (u == "MB") ? 1 : (u == "KB") ? 1/1024 : 1/1048576;
        printf "%.1f", n * f }')
    local requests cpu_us
    requests=$(printf '%s\n' "$out" | awk '/requests in/ {print $1}')
    cpu_us=$(awk -v d=$((after - before)) -v hz="$(getconf CLK_TCK)" -v n="${requests:-0}" \
        'BEGIN { printf "%.1f", (n > 0) ? d * 1e6 / hz / n : 0 }')
    echo "$rps $mbps $cpu_us"
}

median() { sort -n | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

export BENCH_FILE_SIZE=$size
lua="$VEYO_ROOT/bench/serve/range.lua"
: >"$work/ours_rps"; : >"$work/nginx_rps"; : >"$work/ours_mbps"; : >"$work/nginx_mbps"
: >"$work/ours_cpu"; : >"$work/nginx_cpu"
for round in $(seq "$rounds"); do
    say "round $round of $rounds: random 64 KiB ranges, ${range_conns} connections, ${seconds}s each"
    read -r rps _ cpu < <(run_wrk "$ours_pid" -c"$range_conns" -d"${seconds}s" -s "$lua" "$ours_url")
    echo "$rps" >>"$work/ours_rps"; echo "$cpu" >>"$work/ours_cpu"
    read -r rps _ cpu < <(run_wrk "$nginx_master" -c"$range_conns" -d"${seconds}s" -s "$lua" "$nginx_url")
    echo "$rps" >>"$work/nginx_rps"; echo "$cpu" >>"$work/nginx_cpu"
    say "round $round of $rounds: whole-file GETs, ${file_conns} connections, ${seconds}s each"
    run_wrk "$ours_pid" -c"$file_conns" -d"${seconds}s" -H "Connection: close" "$ours_url" |
        awk '{print $2}' >>"$work/ours_mbps"
    run_wrk "$nginx_master" -c"$file_conns" -d"${seconds}s" -H "Connection: close" "$nginx_url" |
        awk '{print $2}' >>"$work/nginx_mbps"
done
ours_rps=$(median <"$work/ours_rps"); nginx_rps=$(median <"$work/nginx_rps")
ours_mbps=$(median <"$work/ours_mbps"); nginx_mbps=$(median <"$work/nginx_mbps")
ours_cpu=$(median <"$work/ours_cpu"); nginx_cpu=$(median <"$work/nginx_cpu")

rss_kib=$(awk '/^VmHWM:/ {print $2}' "/proc/$ours_pid/status")
exec 3>&-

say "results: medians of $rounds rounds (${threads} io threads / nginx workers, $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg))"
awk -v a="$ours_rps" -v b="$nginx_rps" -v c="$ours_mbps" -v d="$nginx_mbps" -v r="$rss_kib" \
    -v e="$ours_cpu" -v f="$nginx_cpu" 'BEGIN {
    printf "64 KiB ranges:  ours %10.0f req/s   nginx %10.0f req/s   ratio %.2fx (target >= 0.80x)\n", a, b, (b > 0 ? a / b : 0)
    printf "whole file:     ours %10.1f MB/s    nginx %10.1f MB/s    ratio %.2fx (target >= 0.80x)\n", c, d, (d > 0 ? c / d : 0)
    printf "CPU per range:  ours %10.1f us      nginx %10.1f us      ratio %.2fx (nginx / ours)\n", e, f, (e > 0 ? f / e : 0)
    printf "our peak RSS:   %.1f MiB (target < 64 MiB)\n", r / 1024
}'
