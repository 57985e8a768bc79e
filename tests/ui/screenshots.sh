#!/usr/bin/env bash
# tests/ui/screenshots.sh [BUILD-DIR]   captures the main window's two pages
# into docs/ under a virtual X server (xvfb is installed by the set-up).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build}
cmake --build "$build" --target ui_screenshots >&2
QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1024x768x24" "$build/tests/ui/ui_screenshots" "$root/docs"
