# Installs the native build's packages, configures and builds the program and its tests.
# after: 00-debs
# load: build
set -euo pipefail
source "$(dirname "$0")/../lib/common.sh"
configure_and_build
