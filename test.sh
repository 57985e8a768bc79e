#!/usr/bin/env bash
# ./test.sh   installs what is missing (the test tools too), builds into build/ and runs every test.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/setup.sh
install_missing test
build=${ORVEX_BUILD_DIR:-build}
configure_and_build "$build" -DBUILD_TESTING=ON "$@"
ctest --test-dir "$build" --output-on-failure -j "$(nproc)"
