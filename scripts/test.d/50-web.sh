# The front end: lint, unit tests and the build into dist/ (its browser tests are step 55).
# after: 00-debs
set -euo pipefail
source "$(dirname "$0")/../lib/common.sh"
require_node
npm_ci "$VEYO_ROOT/web"
cd "$VEYO_ROOT/web"
npm run lint
npx vitest run
npm run build
