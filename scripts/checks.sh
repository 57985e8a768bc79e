#!/usr/bin/env bash
# scripts/checks.sh [BUILD_DIR]   the static checks of .ci/run, cheapest first:
# the format (.clang-format), the layers (docs/architecture.md), the source
# lists (CMakeLists.txt), then clang-tidy (.clang-tidy) over every source of
# src/, which needs BUILD_DIR (default build/) configured for its
# compile_commands.json. Fails at the first check that finds something.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}

echo "checks: format" >&2
find src tests fuzz bench \( -name '*.h' -o -name '*.cpp' \) -print0 | xargs -0 clang-format --dry-run -Werror

echo "checks: layers" >&2
scripts/check_layers.py

echo "checks: source lists" >&2
scripts/check_source_lists.py

echo "checks: clang-tidy" >&2
if [[ ! -f $build/compile_commands.json ]]; then
  echo "checks: $build/compile_commands.json is missing: configure the build first" >&2
  exit 1
fi
run-clang-tidy -p "$build" -quiet -j "$(nproc)" "$PWD/src/" > "$build/clang-tidy.log" 2>&1 || {
  grep -E 'warning:|error:' "$build/clang-tidy.log" | sort -u >&2
  echo "checks: clang-tidy found the above (full output in $build/clang-tidy.log)" >&2
  exit 1
}
