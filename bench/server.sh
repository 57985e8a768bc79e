#!/usr/bin/env bash
# bench/server.sh [--quick] [BUILD_DIR]
# Load test of orvex-server: many clients syncing one catalogue at once over
# loopback, against an rsync daemon (listen backlog 128, so that it drops no
# connection) serving the same tree to as many rsync clients. One line, the
# median of BENCH_RUNS rounds (default 3) alternating the two, with the spread:
#   server-load  the wall time until every target equals the catalogue, the
#                number of clients and files, and the server's peak memory
#   server-tls   the first sync of 20,000 files from a TLS-only server against
#                the same from a plain one (ratio = plain / TLS: 1 means TLS
#                costs nothing; the goal is at least 0.77, TLS within 1.3x)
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
server_programs bench/server.sh "${1:-}"
command -v rsync >/dev/null || { echo "bench/server.sh: rsync missing, skipped" >&2; exit 0; }

# A loopback address of its own: benchmarks of other checkouts may run too.
addr=$(loopback_address)
work=$(mktemp -d "${TMPDIR:-/tmp}/orvex-bench-server.XXXXXX")
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill -TERM "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

random_tree "$work/cat" "$files" 20 200 16000 42

# same DIR: the target equals the catalogue (job and list files aside).
same() { diff -rq -x job.ini -x 'FileList.*' -x 'cat.*' -x .orvex-stored-lists "$work/cat" "$1" >/dev/null; }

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
wait_server "$work/server.log" "$spid"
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

# The cost of TLS: one first sync of many small files, TLS against plain,
# each from a server of its own (the client's port is always 211).
if ! command -v openssl >/dev/null; then
  echo "bench/server.sh: openssl missing, server-tls skipped" >&2
  exit 0
fi
tls_files=20000
[[ $clients == 20 ]] && tls_files=2000
random_tree "$work/many" "$tls_files" 100 200 8000 11
tls_addr=$(loopback_address)
plain_addr=$(loopback_address)
(
  cd "$work"
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 -keyout ca.key -out ca.crt \
    -subj /CN=bench-ca
  openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout tls.key -out tls.csr -subj /CN=bench
  printf 'subjectAltName=IP:%s\n' "$tls_addr" >tls.ext
  openssl x509 -req -in tls.csr -CA ca.crt -CAkey ca.key -CAcreateserial -days 2 -extfile tls.ext -out tls.crt
  chmod 600 ca.key tls.key
) >/dev/null 2>&1 || bench_fail "the certificates could not be made"
start_many() { # NAME ADDR EXTRA
  printf '[server]\nbind=%s\n%s\n[catalogue Many]\ndir=%s\nlist=cat.md5\n' "$2" "$3" "$work/many" >"$work/$1.ini"
  "$server" "$work/$1.ini" 2>"$work/$1.log" &
  pids+=($!)
  wait_server "$work/$1.log" "$!"
  wait_port "$2" 211
}
# One server builds the list, the other takes its digests from the stored one.
start_many tls "$tls_addr" "tls_cert=$work/tls.crt
tls_key=$work/tls.key"
many_job() { # DIR ADDR EXTRA
  rm -rf "$1"
  mkdir -p "$1"
  printf '[source]\r\nserver=%s\r\nmaster=Many\r\nlist=FileList.md5\r\n%b' "$2" "$3" >"$1/job.ini"
}
many_job "$work/warm-tls" "$tls_addr" "tls=1\r\ntls_ca=$work/ca.crt\r\n"
"$orvex" "$work/warm-tls/job.ini" sync >/dev/null 2>"$work/warm-tls.err" ||
  bench_fail "the TLS warm-up sync failed: $(head -c 300 "$work/warm-tls.err")"
start_many plain "$plain_addr" ""
many_job "$work/warm-plain" "$plain_addr" ""
"$orvex" "$work/warm-plain/job.ini" sync >/dev/null 2>"$work/warm-plain.err" ||
  bench_fail "the plain warm-up sync failed: $(head -c 300 "$work/warm-plain.err")"
tls_first_setup() { many_job "$work/tls-t" "$tls_addr" "tls=1\r\ntls_ca=$work/ca.crt\r\n"; }
tls_first() { "$orvex" "$work/tls-t/job.ini" sync; }
tls_first_check() { same_tree "$work/many" "$work/tls-t" job.ini 'FileList.*' 'cat.*' .orvex-stored-lists; }
plain_first_setup() { many_job "$work/plain-t" "$plain_addr" ""; }
plain_first() { "$orvex" "$work/plain-t/job.ini" sync; }
plain_first_check() { same_tree "$work/many" "$work/plain-t" job.ini 'FileList.*' 'cat.*' .orvex-stored-lists; }
BENCH_OURS_LABEL=orvex-tls compare server-tls orvex tls_first plain_first
