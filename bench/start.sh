#!/usr/bin/env bash
# bench/start.sh [--quick] [BUILD_DIR] [ORVEX]
# The batch program's start: `orvex --help` without a display, against
# /bin/true (the machine's floor for starting any process). One line:
#   start: orvex --help M ms [MIN-MAX], /bin/true M ms [MIN-MAX], Qt libraries loaded: N, OpenSSL libraries loaded: S
# each figure the median over rounds of RUNS starts (the two alternating);
# N counts the Qt libraries the start maps, 0 for a batch program free of
# them; S those of OpenSSL, 0 when it is opened only by a TLS connection. ORVEX names another binary to measure (an older build, for a
# before/after figure).
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=9 runs=100
if [[ ${1:-} == --quick ]]; then rounds=5 runs=40; shift; fi
build=$(realpath "${1:-build}")
orvex=${2:-$build/orvex}
[[ -x $orvex ]] || { echo "bench/start.sh: $orvex not built" >&2; exit 1; }
unset DISPLAY WAYLAND_DISPLAY

# ms_per_start PROGRAM [ARG]: wall milliseconds per start over $runs starts.
ms_per_start() {
  local t0 t1 i
  t0=$(date +%s%N)
  for ((i = 0; i < runs; i++)); do "$@" >/dev/null; done
  t1=$(date +%s%N)
  awk -v a="$t0" -v b="$t1" -v n="$runs" 'BEGIN { printf "%.2f\n", (b - a) / 1e6 / n }'
}
median_spread() {
  printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 }
    END { m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
          printf "%.2f %.2f %.2f\n", m, v[1], v[NR] }'
}

"$orvex" --help | grep -q 'orvex' || { echo "bench/start.sh: $orvex --help printed no usage" >&2; exit 1; }
ours=() floor=()
for ((r = 0; r < rounds; r++)); do
  if ((r % 2 == 0)); then
    ours+=("$(ms_per_start "$orvex" --help)")
    floor+=("$(ms_per_start /bin/true)")
  else
    floor+=("$(ms_per_start /bin/true)")
    ours+=("$(ms_per_start "$orvex" --help)")
  fi
done
read -r om omin omax < <(median_spread "${ours[@]}")
read -r fm fmin fmax < <(median_spread "${floor[@]}")
loader=$(LD_DEBUG=files "$orvex" --help 2>&1 >/dev/null)
qt=$(grep -c 'file=libQt6[A-Za-z]*\.so.*generating link map' <<<"$loader" || true)
ssl=$(grep -c 'file=lib\(ssl\|crypto\)\.so.*generating link map' <<<"$loader" || true)
printf 'start: orvex --help %s ms [%s-%s], /bin/true %s ms [%s-%s], Qt libraries loaded: %s, OpenSSL libraries loaded: %s\n' \
  "$om" "$omin" "$omax" "$fm" "$fmin" "$fmax" "$qt" "$ssl"
