#!/usr/bin/env bash
# ./run.sh           installs what building and running need, builds, then runs the main window (with a display) or the demo sync
# ./run.sh ARGS...   builds, then runs orvex ARGS...
set -euo pipefail
cd "$(dirname "$0")"
source scripts/setup.sh
install_missing run
build=${ORVEX_BUILD_DIR:-build}
# The tests need what only ./test.sh installs.
configure_and_build "$build" -DBUILD_TESTING=OFF

if (($# > 0)); then
  exec "$build/orvex" "$@"
fi
if [[ -n ${DISPLAY:-}${WAYLAND_DISPLAY:-} && ${QT_QPA_PLATFORM:-} != offscreen && ${QT_QPA_PLATFORM:-} != minimal ]]; then
  exec "$build/orvex"
fi
exec scripts/demo.sh "$build/orvex"
