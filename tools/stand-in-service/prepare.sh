#!/usr/bin/env bash
# Gets the stand-in service ready to start: Debian tools for the demo media,
# the npm packages and the media themselves. Quick when all is in place.
#   tools/stand-in-service/prepare.sh [--ci]   (--ci: always reinstall with npm ci)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/lib/common.sh"
HERE="$VEYO_ROOT/tools/stand-in-service"

require_node
ensure_debs "${VEYO_STANDIN_DEBS[@]}"

cd "$HERE"
if [ -n "${VEYO_RUN_ID:-}" ]; then
    # Inside scripts/test: once per run, whoever asks first; steps side by side share it.
    npm_ci "$HERE"
elif [ "${1:-}" = --ci ] || [ ! -f node_modules/.package-lock.json ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
    npm ci --no-audit --no-fund --loglevel=error
fi
# One maker at a time: a second would make the same missing files again.
flock "$(lock_file stand-in-media "$HERE")" bash "$HERE/generate-media.sh"
