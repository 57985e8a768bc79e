#!/usr/bin/env bash
# scripts/package.sh [OUTDIR]
#   Builds the Debian packages orvex and orvex-server into OUTDIR (default
#   build-package/), from a release build of their own in OUTDIR/build.
#   ORVEX_PACKAGE_TREE=DIR packages the configured and built tree DIR as it
#   is instead (the package test does, so that nothing is built twice).
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-build-package}
mkdir -p "$out"
out=$(cd "$out" && pwd)
tree=${ORVEX_PACKAGE_TREE:-}
if [[ -z $tree ]]; then
  source scripts/setup.sh
  install_missing package
  tree=$out/build
  cmake -S . -B "$tree" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DCMAKE_INSTALL_PREFIX=/usr >&2
  cmake --build "$tree" >&2
fi
if ! command -v dpkg-shlibdeps >/dev/null; then
  echo "package.sh: dpkg-shlibdeps is missing (apt-get install dpkg-dev)" >&2
  exit 1
fi
cpack --config "$tree/CPackConfig.cmake" -B "$out" >&2
rm -rf "$out/_CPack_Packages"
ls "$out"/*.deb
