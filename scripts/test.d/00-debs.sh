# Every Debian package the steps need, in one apt-get run before any step starts (each
# step still checks its own, so that it can run alone).
set -euo pipefail
source "$(dirname "$0")/../lib/common.sh"
ensure_debs "${VEYO_TEST_DEBS[@]}"
