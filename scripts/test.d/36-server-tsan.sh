# The loopback server under ThreadSanitizer: connections move between the io strand and
# the blocking pool, time out, linger and drop mid-body while others are served. (The
# 2 GiB memory-cap test is left out: the sanitizer's own address-space reservations
# cannot live under a cap.)
# after: 00-debs
# holds: build-tsan
# load: build
set -euo pipefail
source "$(dirname "$0")/../lib/common.sh"
tsan_build
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
    "$TSAN_DIR/tests/video_server/video_server_tests" --gtest_filter='LoopbackTest.*'
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
    "$TSAN_DIR/tests/app/app_tests" --gtest_filter='OfflineUrls.RoundTrip*'
