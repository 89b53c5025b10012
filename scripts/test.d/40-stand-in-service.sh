# The stand-in service's own tests, against the real service over loopback.
# after: 00-debs
set -euo pipefail
source "$(dirname "$0")/../lib/common.sh"
bash "$VEYO_ROOT/tools/stand-in-service/prepare.sh" --ci
cd "$VEYO_ROOT/tools/stand-in-service"
node --test test/*.test.js
