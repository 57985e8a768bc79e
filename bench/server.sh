#!/usr/bin/env bash
# bench/server.sh [--quick] [BUILD_DIR]
# Load test of orvex-server: many clients syncing one catalogue at once over
# loopback, against an rsync daemon (listen backlog 128, so that it drops no
# connection) serving the same tree to as many rsync clients. One line, the
# median of BENCH_RUNS rounds (default 3) alternating the two, with the spread:
#   server-load  the wall time until every target equals the catalogue, the
#                number of clients and files, and the server's peak memory
# ratio = peer time / orvex time (above 1: orvex is faster). A client of
# either side that fails, or a target that does not equal the catalogue, ends
# the benchmark. The catalogue's list is built before the clock starts (a
# server builds it at start-up). --quick uses 20 clients instead of 50. Needs
# root: the client always connects to port 211.
set -euo pipefail
cd "$(dirname "$0")/.."
BENCH_RUNS=${BENCH_RUNS:-3}
source bench/lib.sh
clients=50
files=1000
if [[ ${1:-} == --quick ]]; then clients=20; shift; fi
build=$(realpath "${1:-build}")
orvex=$build/orvex
server=$build/orvex-server
[[ -x $orvex && -x $server ]] || bench_fail "$orvex or $server not built"
if [[ $(id -u) != 0 ]]; then
  echo "bench/server.sh: binding port 211 needs root, skipped" >&2
  exit 0
fi
command -v rsync >/dev/null || { echo "bench/server.sh: rsync missing, skipped" >&2; exit 0; }

# A loopback address of its own: benchmarks of other checkouts may run too.
addr=127.$((8 + RANDOM % 56)).$((RANDOM % 256)).$((1 + RANDOM % 254))
work=$(mktemp -d "${TMPDIR:-/tmp}/orvex-bench-server.XXXXXX")
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill -TERM "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

python3 - "$work/cat" "$files" <<'PY'
import os, random, sys
root, n = sys.argv[1], int(sys.argv[2])
rnd = random.Random(42)
for i in range(n):
    d = os.path.join(root, "d%02d" % (i % 20))
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, "f%05d.dat" % i), "wb") as f:
        f.write(rnd.randbytes(rnd.randint(200, 16000)))
PY

# wait_port HOST PORT: until something accepts there (at most 10 s).
wait_port() {
  for _ in $(seq 200); do
    if (exec 3<>"/dev/tcp/$1/$2") 2>/dev/null; then return 0; fi
    sleep 0.05
  done
  echo "bench/server.sh: nothing listens on $1:$2" >&2
  return 1
}
# same DIR: the target equals the catalogue (job and list files aside).
same() { diff -rq -x job.ini -x 'FileList.*' -x 'cat.*' "$work/cat" "$1" >/dev/null; }

cat >"$work/server.ini" <<EOF
[server]
bind=$addr
maxclients=$((clients + 8))
maxperaddress=$((clients + 8))
[catalogue Load]
dir=$work/cat
list=cat.md5
EOF
"$server" "$work/server.ini" 2>"$work/server.log" &
spid=$!
pids+=("$spid")
for _ in $(seq 200); do
  grep -q "orvex-server слушает" "$work/server.log" && break
  kill -0 "$spid" 2>/dev/null || break
  sleep 0.05
done
grep -q "orvex-server слушает" "$work/server.log" || {
  echo "bench/server.sh: orvex-server did not start: $(cat "$work/server.log")" >&2
  exit 1
}
wait_port "$addr" 211

mk_job() { # DIR
  mkdir -p "$1"
  printf '[source]\r\nserver=%s\r\nmaster=Load\r\nlist=FileList.md5\r\n' "$addr" >"$1/job.ini"
}
# A first client waits for the list; it is not timed.
mk_job "$work/warm"
"$orvex" "$work/warm/job.ini" sync >/dev/null 2>"$work/warm.err" || {
  echo "bench/server.sh: the warm-up sync failed: $(head -c 300 "$work/warm.err")" >&2
  exit 1
}
cat >"$work/rsyncd.conf" <<EOF
use chroot = no
max connections = $((clients + 8))
listen backlog = 128
pid file = $work/rsyncd.pid
[cat]
path = $work/cat
read only = yes
uid = root
gid = root
EOF
rsync --daemon --no-detach --config="$work/rsyncd.conf" --address="$addr" --port=8873 2>/dev/null &
pids+=($!)
wait_port "$addr" 8873

# all_clients CLIENT PREFIX: runs CLIENT PREFIX1 ... PREFIXn at once; fails
# when one of them fails.
all_clients() {
  local i j jobs=() failed=0
  for i in $(seq "$clients"); do
    "$1" "$2$i" >/dev/null 2>"$2$i.err" &
    jobs+=($!)
  done
  for j in "${jobs[@]}"; do wait "$j" || failed=$((failed + 1)); done
  ((failed == 0)) || bench_fail "$failed of $clients clients failed: $(cat "$2"*.err | head -c 300)"
}
# all_same PREFIX: every target equals the catalogue.
all_same() {
  local i
  for i in $(seq "$clients"); do same "$1$i" || bench_fail "$1$i differs from the catalogue"; done
}
orvex_client() { "$orvex" "$1/job.ini" sync; }
rsync_client() { rsync -a "rsync://$addr:8873/cat/" "$1/"; }
load_setup() { rm -rf "$work/ours"; for i in $(seq "$clients"); do mk_job "$work/ours/t$i"; done; }
load() { all_clients orvex_client "$work/ours/t"; }
load_check() { all_same "$work/ours/t"; }
rsync_load_setup() { rm -rf "$work/peer"; mkdir "$work/peer"; }
rsync_load() { all_clients rsync_client "$work/peer/r"; }
rsync_load_check() { all_same "$work/peer/r"; }

machine_line
line=$(compare server-load "rsync daemon" load rsync_load)
peak_kb=$(awk '/^VmHWM:/ {print $2}' "/proc/$spid/status")
printf '%s, %d clients, %d files, peak %.1f MiB\n' "$line" "$clients" "$files" "$(echo "$peak_kb / 1024" | bc -l)"
