#!/usr/bin/env bash
# Makes the demo videos, sounds and raster pictures of the stand-in service into
# generated/ (git-ignored). Only missing files are made, so a second run is quick.
# Needs ffmpeg (libx264, aac, libvpx, libvorbis, librsvg, drawtext), sox and
# the DejaVu fonts; scripts/lib/standin.sh installs them.
set -euo pipefail

HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
OUT="$HERE/generated"
PICTURES="$HERE/content/pictures"
FONT="/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"

for tool in ffmpeg sox; do
    command -v "$tool" >/dev/null 2>&1 || { echo "error: $tool is needed to make the demo media" >&2; exit 1; }
done
[ -f "$FONT" ] || { echo "error: $FONT is missing (Debian package fonts-dejavu-core)" >&2; exit 1; }

mkdir -p "$OUT"
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT

FF=(ffmpeg -hide_banner -loglevel error -nostdin -y)
made=0

# A few plucked notes one after another, as a mono WAV.
melody() { # out.wav duration note...
    local out="$1" dur="$2" i=0 parts=()
    shift 2
    for note in "$@"; do
        sox -n -r 44100 -c 1 "$WORK/n$i.wav" synth "$dur" pluck "$note" fade 0 "$dur" 0.06
        parts+=("$WORK/n$i.wav")
        i=$((i + 1))
    done
    sox "${parts[@]}" "$out"
}

# Writes through a temporary name so that an interrupted run leaves no half file.
finish() { mv -f "$1" "$2"; made=$((made + 1)); }

# video NAME.ext "caption" colour0 colour1 colour2 note...
video() {
    local name="$1" caption="$2" c0="$3" c1="$4" c2="$5"
    shift 5
    local dest="$OUT/$name"
    [ -s "$dest" ] && return 0
    local ext="${name##*.}"
    local tmp="$WORK/out.$ext"
    melody "$WORK/tune.wav" 0.35 "$@"
    printf '%s' "$caption" >"$WORK/caption.txt"
    local seconds
    seconds="$(soxi -D "$WORK/tune.wav")"
    local codecs
    if [ "$ext" = webm ]; then
        codecs=(-c:v libvpx -pix_fmt yuv420p -b:v 300k -deadline realtime -cpu-used 8 -c:a libvorbis -q:a 2)
    else
        codecs=(-c:v libx264 -preset veryfast -crf 30 -pix_fmt yuv420p -profile:v main -c:a aac -b:a 64k -movflags +faststart)
    fi
    "${FF[@]}" -f lavfi -i "gradients=s=640x360:c0=$c0:c1=$c1:c2=$c2:nb_colors=3:speed=0.03:d=$seconds:r=24" \
        -i "$WORK/tune.wav" \
        -vf "drawtext=fontfile=$FONT:textfile=$WORK/caption.txt:fontsize=38:fontcolor=white:borderw=4:bordercolor=0x1d3557:x=(w-tw)/2:y=(h-th)/2" \
        "${codecs[@]}" -ac 2 -shortest "$tmp"
    finish "$tmp" "$dest"
}

# audio NAME.m4a note...
audio() {
    local name="$1"
    shift
    local dest="$OUT/$name"
    [ -s "$dest" ] && return 0
    melody "$WORK/tune.wav" 0.3 "$@"
    "${FF[@]}" -i "$WORK/tune.wav" -c:a aac -b:a 64k -ac 2 "$WORK/out.m4a"
    finish "$WORK/out.m4a" "$dest"
}

# png NAME.png from content/pictures/NAME.svg
png() {
    local dest="$OUT/$1" src="$PICTURES/${1%.png}.svg"
    [ -s "$dest" ] && return 0
    "${FF[@]}" -i "$src" -frames:v 1 "$WORK/out.png"
    finish "$WORK/out.png" "$dest"
}

# Opening, first-lesson and closing videos of each grade.
colours=("0x36c5f0 0xffd84d 0xff7eb6" "0x7bd389 0x36c5f0 0xffd84d" "0xff9f43 0xffd84d 0x7bd389"
    "0xa29bfe 0x36c5f0 0xff7eb6" "0xff7eb6 0xff9f43 0xa29bfe")
for g in 1 2 3 4 5; do
    read -r c0 c1 c2 <<<"${colours[$((g - 1))]}"
    video "grade-$g-begin.mp4" "Lớp $g — Chào mừng em!" "$c0" "$c1" "$c2" C5 E5 G5 C6 G5 E5 C5 E5 G5
    video "grade-$g-outro.mp4" "Lớp $g — Hẹn gặp lại nhé!" "$c2" "$c1" "$c0" G5 E5 C5 G4 C5 E5 C5 G4 C5
done
video "grade-1-intro.mp4" "Sẵn sàng học cùng VEYO!" 0xffd84d 0x7bd389 0x36c5f0 C5 D5 E5 F5 G5 A5 B5 C6
video "grade-2-intro.mp4" "Bài học hôm nay bắt đầu!" 0x36c5f0 0xa29bfe 0xffd84d E5 G5 A5 G5 E5 D5 C5 D5

# Lesson videos.
video "video-dem-so.mp4" "Cùng đếm: 1, 2, 3, 4, 5..." 0xffd84d 0xff9f43 0xff7eb6 C5 D5 E5 F5 G5 A5 B5 C6 B5 A5
video "video-chu-cai.mp4" "A, Ă, Â, B, C — Bảng chữ cái" 0x36c5f0 0x7bd389 0xffd84d E5 E5 G5 G5 A5 A5 G5 F5 F5
video "video-cay-xanh.mp4" "Hạt mầm nhỏ lớn lên thành cây" 0x7bd389 0xb8f2a1 0x36c5f0 C5 E5 G5 E5 C5 G4 C5 E5
video "video-rua-tay.mp4" "Rửa tay sạch — khỏe mạnh mỗi ngày" 0x36c5f0 0xdff6ff 0x7bd389 G5 G5 E5 C5 D5 E5 C5
video "video-den-giao-thong.mp4" "Đèn đỏ dừng — đèn xanh đi" 0xff6b6b 0xffd84d 0x7bd389 C5 C5 G5 G5 A5 A5 G5
video "video-bai-hat.mp4" "Hát cùng VEYO: La la la!" 0xff7eb6 0xa29bfe 0xffd84d C5 E5 G5 A5 G5 E5 C5 E5 G5 C6
video "video-tiet-kiem-nuoc.mp4" "Khóa vòi khi không dùng nước" 0x36c5f0 0x0abde3 0xdff6ff A4 C5 E5 A5 E5 C5 A4
video "video-hanh-tinh.webm" "Mặt Trời và các hành tinh" 0x1d3557 0x6c5ce7 0xff9f43 C5 G5 C6 G5 E5 C5 G4

# Lesson sounds, background music and the click.
audio "audio-doc-tho.m4a" C5 D5 E5 C5 E5 F5 G5 G5
audio "audio-tieng-chim.m4a" G5 B5 D6 B5 G5 B5 D6 G6
audio "audio-nhip-dieu.m4a" C4 C5 C4 C5 G4 G5 G4 G5
audio "audio-vo-tay.m4a" E5 G5 E5 G5 C6 C6
if [ ! -s "$OUT/nhac-nen.m4a" ]; then
    melody "$WORK/bgm.wav" 0.4 C5 E5 G5 E5 F5 A5 C6 A5 G5 E5 C5 E5 D5 F5 G5 B4
    "${FF[@]}" -i "$WORK/bgm.wav" -af "volume=0.6" -c:a aac -b:a 64k -ac 2 "$WORK/bgm.m4a"
    finish "$WORK/bgm.m4a" "$OUT/nhac-nen.m4a"
fi
if [ ! -s "$OUT/click.wav" ]; then
    sox -n -r 44100 -c 1 "$WORK/click.wav" synth 0.06 sine 1200 fade 0 0.06 0.04 vol 0.6
    finish "$WORK/click.wav" "$OUT/click.wav"
fi

# Raster copies of some pictures, so that both PNG and SVG are served.
for name in background.png guide-login.png guide-download.png guide-viewer.png apple.png tree.png rainbow.png; do
    png "$name"
done

echo "demo media ready in $OUT ($made made)"
