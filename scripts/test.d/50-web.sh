# The front end: lint, unit tests, the build into dist/, and the browser tests
# against the stand-in service.
# after: 00-debs
set -euo pipefail
source "$(dirname "$0")/../lib/common.sh"
require_node
ensure_debs "${VEYO_BROWSER_DEBS[@]}"
npm_ci "$VEYO_ROOT/web"
cd "$VEYO_ROOT/web"
npm run lint
npx vitest run
npm run build
if [ -x "$VEYO_ROOT/tools/stand-in-service/prepare.sh" ] || [ -f "$VEYO_ROOT/tools/stand-in-service/prepare.sh" ]; then
    bash "$VEYO_ROOT/tools/stand-in-service/prepare.sh"
fi
# The browser tests serve the page from the stand-in service itself, so this
# build calls the API at its own origin.
VEYO_API_BASE_URL=same-origin npm run build:browser-test
npm run test:browser
