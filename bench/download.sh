#!/usr/bin/env bash
# bench/download.sh [--quick] [BUILD_DIR] [ORVEX]
# Peak memory of one client downloading one large file from orvex-server over
# loopback: a fresh target is synchronised with a catalogue of a single file
# of 512 MiB (--quick: 128 MiB). One line:
#   download: orvex S s, peak M MiB, R x the file of F MiB
#             the client's wall time, its peak resident memory, and that peak
#             as a multiple of the file's size (1.0: the file held once)
# ORVEX names another client binary to measure against the same server (an
# older build, for a before/after figure). Needs root: the client always
# connects to port 211.
set -euo pipefail
cd "$(dirname "$0")/.."
mib=512
if [[ ${1:-} == --quick ]]; then mib=128; shift; fi
source bench/lib.sh
server_programs bench/download.sh "${1:-}" "${2:-}"
[[ -x /usr/bin/time ]] || { echo "bench/download.sh: /usr/bin/time missing, skipped" >&2; exit 0; }

# A loopback address of its own: benchmarks of other checkouts may run too.
addr=$(loopback_address)
work=$(mktemp -d "${TMPDIR:-/tmp}/orvex-bench-download.XXXXXX")
spid=""
cleanup() {
  [[ -n $spid ]] && kill -TERM "$spid" 2>/dev/null || true
  wait 2>/dev/null || true
  remove_work "$work"
}
trap cleanup EXIT

mkdir -p "$work/cat" "$work/target"
head -c $((mib * 1024 * 1024)) /dev/urandom >"$work/cat/big.dat"
cat >"$work/server.ini" <<EOF
[server]
bind=$addr
memory=$((mib * 2 + 64))
[catalogue Big]
dir=$work/cat
list=cat.md5
EOF
"$server" "$work/server.ini" 2>"$work/server.log" &
spid=$!
for _ in $(seq 600); do
  grep -q "orvex-server слушает" "$work/server.log" && break
  kill -0 "$spid" 2>/dev/null || break
  sleep 0.05
done
grep -q "orvex-server слушает" "$work/server.log" || {
  echo "bench/download.sh: orvex-server did not start: $(cat "$work/server.log")" >&2
  exit 1
}

printf '[source]\r\nserver=%s\r\nmaster=Big\r\nlist=FileList.md5\r\n' "$addr" >"$work/target/job.ini"
t0=$(date +%s.%N)
/usr/bin/time -v -o "$work/time.txt" "$orvex" "$work/target/job.ini" sync >/dev/null 2>"$work/client.err" || {
  echo "bench/download.sh: the sync failed: $(head -c 300 "$work/client.err")" >&2
  exit 1
}
t1=$(date +%s.%N)
cmp -s "$work/cat/big.dat" "$work/target/big.dat" || {
  echo "bench/download.sh: the downloaded file differs from the catalogue's" >&2
  exit 1
}
peak_kb=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$work/time.txt")
printf '%s: orvex %.3f s, peak %.1f MiB, %.2f x the file of %d MiB\n' download "$(echo "$t1 - $t0" | bc -l)" \
  "$(echo "$peak_kb / 1024" | bc -l)" "$(echo "$peak_kb / 1024 / $mib" | bc -l)" "$mib"
