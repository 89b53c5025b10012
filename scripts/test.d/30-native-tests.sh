# Every C++ test, through CTest.
# after: 10-native-build
# holds: build
# load: clock
set -euo pipefail
source "$(dirname "$0")/../lib/common.sh"
ctest --test-dir "$VEYO_BUILD_DIR" --output-on-failure -j"$(nproc)" --timeout 300
