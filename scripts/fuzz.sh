#!/usr/bin/env bash
# scripts/fuzz.sh [BUILD_DIR] [SECONDS]: builds the libFuzzer targets with clang
# and runs each one for SECONDS (default 20) from its seed corpus, with a
# fixed random seed so that a run can be repeated.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-build-fuzz}
seconds=${2:-20}
CC=clang CXX=clang++ cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DORVEX_FUZZ=ON -DORVEX_WITH_UI=OFF -DBUILD_TESTING=OFF >&2
cmake --build "$dir" --target fuzz_targets >&2
shopt -s nullglob
status=0
for target in "$dir"/fuzz/*_fuzz; do
  name=$(basename "$target")
  corpus=$(mktemp -d)
  seeds="$root/fuzz/corpus/${name%_fuzz}"
  [[ -d $seeds ]] && cp -r "$seeds"/. "$corpus"/
  echo "fuzz: $name for ${seconds}s"
  if ! timeout $((seconds + 60)) "$target" -seed=1 -max_total_time="$seconds" -max_len=65536 -rss_limit_mb=2048 \
      -timeout=10 "$corpus" >"$dir/$name.log" 2>&1; then
    echo "fuzz: $name FAILED" >&2
    tail -n 40 "$dir/$name.log" >&2
    status=1
  fi
  rm -rf "$corpus"
done
exit $status
