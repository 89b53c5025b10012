# The exit with a custom-scheme request and a download in flight, and the runtime's own
# threads, under AddressSanitizer and UBSan: anything still running that outlives what it
# uses is reported. A debug build: only these two test programs and what they link.
# after: 00-debs
# load: build
set -euo pipefail
source "$(dirname "$0")/../lib/common.sh"
ensure_debs "${VEYO_BUILD_DEBS[@]}"
ASAN_DIR="${VEYO_BUILD_DIR}-asan"
cmake -S "$VEYO_ROOT" -B "$ASAN_DIR" -DCMAKE_BUILD_TYPE=Debug -DVEYO_ASAN=ON >/dev/null \
    || die "cmake configure (AddressSanitizer) failed"
side_build "$ASAN_DIR" app_exit_tests common_tests || die "AddressSanitizer build failed"
export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
"$ASAN_DIR/tests/app/app_exit_tests"
"$ASAN_DIR/tests/common/common_tests" --gtest_filter='Runtime.*'
