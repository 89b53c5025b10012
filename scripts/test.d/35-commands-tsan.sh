# The lock order of the lesson state under ThreadSanitizer: status checks, manifest loads,
# saves and download leases running at once, settings calls waiting for the key, the
# start-up work beside the toolkit, and the runtime's lanes and own threads. A lock-order
# inversion fails the step even when the run happens not to deadlock.
# after: 00-debs
# holds: build-tsan
# load: build
set -euo pipefail
source "$(dirname "$0")/../lib/common.sh"
tsan_build
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
    "$TSAN_DIR/tests/app/app_tests" \
    --gtest_filter='Concurrency.*:BackgroundStart.*:LessonFixture.DownloadGuard*:LessonFixture.ARunningDownload*:LessonFixture.ClearAllOfflineData*:SettingsCommands.AKeyStillBeingLookedUp*'
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
    "$TSAN_DIR/tests/common/common_tests" --gtest_filter='Runtime.*'
