# The loopback server under ThreadSanitizer: connections move between the io strand and
# the blocking pool, time out, linger and drop mid-body while others are served. (The
# 2 GiB memory-cap test is left out: the sanitizer's own address-space reservations
# cannot live under a cap.)
set -euo pipefail
source "$(dirname "$0")/../lib/common.sh"
ensure_debs "${VEYO_BUILD_DEBS[@]}"
TSAN_DIR="${VEYO_BUILD_DIR}-tsan"
cmake -S "$VEYO_ROOT" -B "$TSAN_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVEYO_TSAN=ON \
    -DCMAKE_CXX_FLAGS=-Wno-tsan >/dev/null || die "cmake configure (ThreadSanitizer) failed"
cmake --build "$TSAN_DIR" -j"$(nproc)" --target video_server_tests app_tests \
    || die "ThreadSanitizer build failed"
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
    "$TSAN_DIR/tests/video_server/video_server_tests" --gtest_filter='LoopbackTest.*'
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
    "$TSAN_DIR/tests/app/app_tests" --gtest_filter='OfflineUrls.RoundTrip*'
