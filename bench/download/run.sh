#!/usr/bin/env bash
# Downloads a lesson of one 512 MiB file and 200 files of 1 MiB from Debian's nginx on
# loopback, once through download_lesson_assets and once with curl -o, sync of the file
# and openssl dgst -sha256 per file; prints both times, their ratio and our peak memory.
# Both sides flush every file to disk. Prints figures only; asserts nothing.
#
#   bench/download/run.sh [work folder]     (default: a fresh folder under /tmp)
set -euo pipefail
source "$(dirname "$0")/../../scripts/lib/common.sh"

ensure_debs "${VEYO_BUILD_DEBS[@]}" nginx-light curl openssl python3 bc
command -v nginx >/dev/null || PATH="$PATH:/usr/sbin"
configure_and_build >/dev/null
BENCH="$VEYO_BUILD_DIR/bench/download/download_bench"
[ -x "$BENCH" ] || die "download_bench was not built"

KEEP="${1:-}"
WORK="${1:-$(mktemp -d /tmp/veyo-download-bench-XXXXXX)}"
mkdir -p "$WORK"
chmod 755 "$WORK"  # nginx's workers drop root and must read the files
NGINX_PID=""
cleanup() {
    if [ -n "$NGINX_PID" ]; then kill "$NGINX_PID" 2>/dev/null || true; wait "$NGINX_PID" 2>/dev/null || true; fi
    if [ -z "$KEEP" ]; then rm -rf "$WORK"; fi
}
trap cleanup EXIT

say "making the lesson files in $WORK/www"
mkdir -p "$WORK/www" "$WORK/nginx"
head -c $((512 * 1024 * 1024)) /dev/urandom > "$WORK/www/big.bin"
for i in $(seq 0 199); do head -c $((1024 * 1024)) /dev/urandom > "$WORK/www/small-$i.bin"; done

PORT="$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')"
cat > "$WORK/nginx/nginx.conf" <<CONF
worker_processes 1;
daemon off;
pid $WORK/nginx/nginx.pid;
error_log $WORK/nginx/error.log;
events { worker_connections 256; }
http {
    access_log off;
    sendfile on;
    client_body_temp_path $WORK/nginx/body;
    proxy_temp_path $WORK/nginx/proxy;
    fastcgi_temp_path $WORK/nginx/fastcgi;
    uwsgi_temp_path $WORK/nginx/uwsgi;
    scgi_temp_path $WORK/nginx/scgi;
    types { application/octet-stream bin; }
    server {
        listen 127.0.0.1:$PORT;
        root $WORK/www;
    }
}
CONF
nginx -p "$WORK/nginx" -c "$WORK/nginx/nginx.conf" -e "$WORK/nginx/error.log" &
NGINX_PID=$!
ready=""
for _ in $(seq 50); do
    if curl -sf -o /dev/null "http://127.0.0.1:$PORT/small-0.bin"; then ready=1; break; fi
    sleep 0.1
done
[ -n "$ready" ] || die "nginx does not serve the files (see $WORK/nginx/error.log)"

say "writing the manifest"
python3 - "$WORK" "$PORT" <<'PY'
import hashlib, json, os, sys
work, port = sys.argv[1], sys.argv[2]
names = ["big.bin"] + [f"small-{i}.bin" for i in range(200)]
media = []
for i, name in enumerate(names):
    path = os.path.join(work, "www", name)
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            h.update(block)
    media.append({"index": i, "download_url": f"http://127.0.0.1:{port}/{name}",
                  "ciphertext_sha256": h.hexdigest(), "content_type": "application/octet-stream",
                  "size_bytes": os.path.getsize(path)})
payload = {"lesson_id": "bench", "lesson_title": "bench", "expires_at": "2099-01-01T00:00:00Z",
           "lesson_items": [{"id": "it", "assets": {"media": media}}]}
def write(suffix, listed):
    p = dict(payload, lesson_items=[{"id": "it", "assets": {"media": listed}}])
    with open(os.path.join(work, f"payload{suffix}.json"), "w") as f:
        json.dump(p, f)
    with open(os.path.join(work, f"urls{suffix}.txt"), "w") as f:
        for m in listed:
            f.write(m["download_url"] + "\n")
write("", media)
write("-big", media[:1])
PY

now() { date +%s.%N; }

# Seconds for curl -o, sync and openssl dgst of every URL in the list, one after another.
reference() {
    mkdir -p "$WORK/ref"
    sync
    local start url out
    start="$(now)"
    while read -r url; do
        out="$WORK/ref/${url##*/}"
        curl -s -f -o "$out" "$url"
        sync "$out"
        openssl dgst -sha256 "$out" >/dev/null
    done < "$1"
    echo "$(now) - $start" | bc -l
    rm -rf "$WORK/ref"
}

# download_bench's line for one payload: "files N events N seconds S peak_rss_kib K".
ours() {
    rm -rf "$WORK/ours"
    mkdir -p "$WORK/ours"
    sync
    "$BENCH" "$1" "$WORK/ours" bench
    rm -rf "$WORK/ours"
}
field() { awk -v k="$1" '{for(i=1;i<NF;i++) if($i==k) print $(i+1)}' <<<"$2"; }

say "the whole lesson: curl -o, sync, openssl dgst -sha256, file by file"
ref_all="$(reference "$WORK/urls.txt")"
say "the whole lesson: download_lesson_assets"
ours_all="$(ours "$WORK/payload.json")"
echo "$ours_all"
say "the 512 MiB file alone, both ways"
ref_big="$(reference "$WORK/urls-big.txt")"
ours_big="$(ours "$WORK/payload-big.json")"
echo "$ours_big"

report() {
    local ref="$1" line="$2" secs
    secs="$(field seconds "$line")"
    printf '  curl + sync + openssl : %8.3f s\n' "$ref"
    printf '  download_lesson_assets: %8.3f s\n' "$secs"
    printf '  ratio ours / reference: %8.3f\n' "$(echo "$secs / $ref" | bc -l)"
    printf '  our peak RSS          : %8.1f MiB\n' "$(echo "$(field peak_rss_kib "$line") / 1024" | bc -l)"
}
say "figures"
echo "one 512 MiB file and 200 files of 1 MiB:"
report "$ref_all" "$ours_all"
echo "the 512 MiB file alone:"
report "$ref_big" "$ours_big"
