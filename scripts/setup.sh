#!/usr/bin/env bash
# Shared set-up of run.sh, test.sh and package.sh: installs what is missing
# from Debian's packages, then configures and builds into build/ (or
# $ORVEX_BUILD_DIR).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# What building and running the programs need (./run.sh). libssl3 is named
# although libssl-dev brings it: the programs open it at run time, when a
# connection uses TLS, so no link step would miss it.
run_packages=(
  cmake ninja-build g++ pkg-config
  libssl-dev libssl3 libdeflate-dev qt6-base-dev qt6-translations-l10n
)
# What making the Debian packages adds (scripts/package.sh).
package_packages=(dpkg-dev)
# What the tests, the fuzz targets, the benchmarks and the package checks add
# (./test.sh, .ci/run): GoogleTest, the peers the tests compare with, the
# libFuzzer runtime, a display server for screenshots, the packaging tools,
# and clang-format and clang-tidy for the checks (scripts/checks.sh).
test_packages=(
  libgtest-dev libgmock-dev libbenchmark-dev
  rhash rsync clang libclang-rt-14-dev xvfb clang-format clang-tidy
  dpkg-dev lintian man-db
)

# missing_packages NAME... : those of NAME... that are not installed.
missing_packages() {
  local p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || printf '%s\n' "$p"
  done
}

# install_missing [run|package|test] : installs the packages of that need
# (default test); each includes run.
install_missing() {
  local need=${1:-test}
  local wanted=("${run_packages[@]}")
  [[ $need == package ]] && wanted+=("${package_packages[@]}")
  [[ $need == test ]] && wanted+=("${test_packages[@]}")
  local missing
  mapfile -t missing < <(missing_packages "${wanted[@]}")
  ((${#missing[@]} == 0)) && return 0
  if [[ $(id -u) -ne 0 ]]; then
    echo "Missing packages; install them with:" >&2
    echo "sudo apt-get install ${missing[*]}" >&2
    exit 1
  fi
  echo "Installing: ${missing[*]}" >&2
  apt-get update -qq >&2
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >&2
}

# configure_and_build DIR [cmake options...]
configure_and_build() {
  local dir=$1
  shift
  cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >&2
  cmake --build "$dir" >&2
}
