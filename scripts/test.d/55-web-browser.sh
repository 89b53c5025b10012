# The front end's browser tests, in Chromium against the stand-in service.
# after: 50-web
# holds: display
# load: clock
set -euo pipefail
source "$(dirname "$0")/../lib/common.sh"
require_node
ensure_debs "${VEYO_BROWSER_DEBS[@]}"
npm_ci "$VEYO_ROOT/web"
bash "$VEYO_ROOT/tools/stand-in-service/prepare.sh"
cd "$VEYO_ROOT/web"
# The browser tests serve the page from the stand-in service itself, so this
# build calls the API at its own origin.
VEYO_API_BASE_URL=same-origin npm run build:browser-test
npm run test:browser
