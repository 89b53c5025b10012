# The fuzz targets still build, and each runs briefly on its seeds without a finding (a
# smoke test only: the long runs are `scripts/fuzz`, ten minutes per target by default).
# after: 00-debs
# load: build
set -euo pipefail
source "$(dirname "$0")/../lib/common.sh"
VEYO_FUZZ_PARALLEL=5 bash "$VEYO_ROOT/scripts/fuzz" "${VEYO_FUZZ_SMOKE_SECONDS:-20}"
