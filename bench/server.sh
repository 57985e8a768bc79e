#!/usr/bin/env bash
# bench/server.sh [--quick] [BUILD_DIR]
# Server-backed syncs from orvex-server against rsync clients fetching the
# same tree from an rsync daemon on the same loopback address, measured side
# by side in one run: the median of BENCH_RUNS rounds (default 3) alternating
# the two, with the spread; ratio = peer time / orvex time (above 1: orvex is
# faster). Every target is checked equal to the master after every round; a
# client that fails, or a target that differs, ends the benchmark.
#   server-initial  the first sync of 20,000 small files (2,000 with --quick)
#   server-delay    the same through bench/delay_proxy, which delays each
#                   direction's bytes by 20 ms (a 40 ms round trip) in front
#                   of both servers (500 files with --quick;
#                   BENCH_DELAY_FILES sets another count)
#   server-bigfile  one file of 4 GiB (256 MiB with --quick), with the
#                   client's peak memory (its maximum resident size, from
#                   /usr/bin/time) and the server's (VmHWM of
#                   /proc/PID/status, reset before the line)
#   server-load     50 clients (20 with --quick) of 1,000 files at once: the
#                   wall time until every target equals the catalogue, and the
#                   server's peak memory (VmHWM, reset before the line)
#   server-tls      the first sync of server-initial's tree from a TLS-only
#                   server against the same from the plain one (ratio = plain
#                   / TLS: 1 means TLS costs nothing; the goal is at least
#                   0.77, TLS within 1.3x)
# BENCH_LINES="load tls" (names without "server-") runs only those lines.
# The servers build their lists before the clock starts (a server builds
# them at start-up; one untimed sync of each line waits for them). Every
# address is a loopback one. Needs root: the client always connects to port
# 211.
set -euo pipefail
cd "$(dirname "$0")/.."
BENCH_RUNS=${BENCH_RUNS:-3}
source bench/lib.sh
clients=50
load_files=1000
many_files=20000
big_mib=4096
delay_files=$many_files
if [[ ${1:-} == --quick ]]; then
  clients=20
  many_files=2000
  delay_files=500
  big_mib=256
  shift
fi
delay_files=${BENCH_DELAY_FILES:-$delay_files}
lines=${BENCH_LINES:-initial delay bigfile load tls}
wants() { [[ " $lines " == *" $1 "* ]]; }
server_programs bench/server.sh "${1:-}"
for tool in rsync c++ /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "bench/server.sh: $tool missing, skipped" >&2; exit 0; }
done

# Addresses of their own: benchmarks of other checkouts may run too.
addr=$(loopback_address)
delay_addr=$(loopback_address)
work=$(mktemp -d "${TMPDIR:-/tmp}/orvex-bench-server.XXXXXX")
bench_trash=$work/trash
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill -TERM "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  remove_work "$work"
}
trap cleanup EXIT

c++ -O2 -std=c++20 -pthread bench/delay_proxy.cpp -o "$work/delay_proxy" || bench_fail "delay_proxy did not build"
random_tree "$work/many" "$many_files" 100 200 8000 11
random_tree "$work/load" "$load_files" 20 200 16000 42
mkdir "$work/big"
! wants bigfile || head -c "${big_mib}M" /dev/urandom >"$work/big/big.dat"
# The delay line syncs server-initial's tree unless told otherwise.
delay_cat=Many delay_module=many
if ((delay_files != many_files)); then
  random_tree "$work/few" "$delay_files" 100 200 8000 13
  delay_cat=Few delay_module=few
fi

# Every catalogue's list is stored as cat.md5 in its tree; neither side
# copies it.
cat >"$work/server.ini" <<EOF
[server]
bind=$addr
maxclients=$((clients * 4 + 16))
maxperaddress=$((clients * 4 + 16))
[catalogue Many]
dir=$work/many
list=cat.md5
[catalogue Load]
dir=$work/load
list=cat.md5
[catalogue Big]
dir=$work/big
list=cat.md5
EOF
[[ $delay_cat == Few ]] && printf '[catalogue Few]\ndir=%s\nlist=cat.md5\n' "$work/few" >>"$work/server.ini"
"$server" "$work/server.ini" 2>"$work/server.log" &
spid=$!
pids+=("$spid")
wait_server "$work/server.log" "$spid"

{
  printf 'use chroot = no\nmax connections = %d\nlisten backlog = 128\npid file = %s\n' \
    "$((clients + 8))" "$work/rsyncd.pid"
  for module in many load big few; do
    printf '[%s]\npath = %s\nread only = yes\nuid = root\ngid = root\nexclude = cat.* .orvex-stored-lists\n' \
      "$module" "$work/$module"
  done
} >"$work/rsyncd.conf"
rsync --daemon --no-detach --config="$work/rsyncd.conf" --address="$addr" --port=8873 2>/dev/null &
pids+=($!)
wait_port "$addr" 8873
wait_port "$addr" 211

# The slow link: the same two servers behind one proxy on an address of its own.
"$work/delay_proxy" 20 "$delay_addr:211=$addr:211" "$delay_addr:8873=$addr:8873" >"$work/proxy.out" &
pids+=($!)
wait_port "$delay_addr" 211

# job DIR SERVER CATALOGUE [EXTRA]: an empty target whose descriptor syncs
# from CATALOGUE at SERVER (EXTRA: more lines, \r\n-ended). The last target
# there is set aside, removed only when the benchmark ends: on this machine's
# file system the inodes freed in the last minute are skipped by every new
# file's creation, each skip a look-up under a lock of the whole disk, so a
# line would otherwise pay for the files a line before removed.
job() {
  set_aside "$1"
  mkdir -p "$1"
  printf '[source]\r\nserver=%s\r\nmaster=%s\r\nlist=FileList.md5\r\n%b' "$2" "$3" "${4:-}" >"$1/job.ini"
}
# same DIR TREE: the target equals the tree (job and list files aside).
same() { same_tree "$work/$2" "$1" job.ini 'FileList.*' 'cat.*' .orvex-stored-lists; }
# warm CATALOGUE SERVER [EXTRA]: one untimed sync, which waits for the list.
warm() {
  job "$work/warm" "$2" "$1" "${3:-}"
  "$orvex" "$work/warm/job.ini" sync >/dev/null 2>"$work/warm.err"
}
# reset_peak PID: VmHWM starts again from the resident size now.
reset_peak() { echo 5 >"/proc/$1/clear_refs"; }
mib() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }
server_peak() { mib "$(awk '/^VmHWM:/ {print $2}' "/proc/$spid/status")"; }

# Every list is built before the first clock starts: the builders of one
# catalogue would disturb the figures of another. A client that cannot fetch
# the big file says so on its line.
for cat in Many Load $([[ $delay_cat == Few ]] && echo Few); do
  warm "$cat" "$addr" || bench_fail "the first sync of $cat failed: $(head -c 300 "$work/warm.err")"
done
big_failure=
! wants bigfile || warm Big "$addr" || big_failure=$(head -c 200 "$work/warm.err" | tr '\n' ' ')
set_aside "$work/warm"

machine_line
initial_setup() { job "$work/ours" "$addr" Many; }
initial() { "$orvex" "$work/ours/job.ini" sync; }
initial_check() { same "$work/ours" many; }
rsync_initial_setup() { set_aside "$work/peer"; }
rsync_initial() { rsync -a "rsync://$addr:8873/many/" "$work/peer/"; }
rsync_initial_check() { same "$work/peer" many; }
! wants initial || echo "$(compare server-initial "rsync daemon" initial rsync_initial), $many_files files"

delay_setup() { job "$work/ours" "$delay_addr" "$delay_cat"; }
delay() { "$orvex" "$work/ours/job.ini" sync; }
delay_check() { same "$work/ours" "$delay_module"; }
rsync_delay_setup() { set_aside "$work/peer"; }
rsync_delay() { rsync -a "rsync://$delay_addr:8873/$delay_module/" "$work/peer/"; }
rsync_delay_check() { same "$work/peer" "$delay_module"; }
! wants delay || echo "$(compare server-delay "rsync daemon" delay rsync_delay), $delay_files files, 20 ms each way"
set_aside "$work/ours"
set_aside "$work/peer"

if ! wants bigfile; then
  :
elif [[ -z $big_failure ]]; then
  : >"$work/client.rss"
  # One file: removed at once, its discards awaited before the next run.
  bigfile_setup() {
    rm -rf "$work/ours"
    job "$work/ours" "$addr" Big
  }
  bigfile() { /usr/bin/time -f %M -a -o "$work/client.rss" "$orvex" "$work/ours/job.ini" sync; }
  bigfile_check() { same "$work/ours" big; }
  rsync_bigfile_setup() { rm -rf "$work/peer"; }
  rsync_bigfile() { rsync -a "rsync://$addr:8873/big/" "$work/peer/"; }
  rsync_bigfile_check() { same "$work/peer" big; }
  reset_peak "$spid"
  line=$(compare server-bigfile "rsync daemon" bigfile rsync_bigfile)
  client_kb=$(sort -n "$work/client.rss" | tail -1)
  echo "$line, client peak $(mib "$client_kb") MiB, server peak $(server_peak) MiB, $big_mib MiB"
else
  echo "server-bigfile: orvex failed ($big_failure), $big_mib MiB"
fi
rm -rf "$work/ours" "$work/peer" "$work/big"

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
  for i in $(seq "$clients"); do same "$1$i" load || return 1; done
}
orvex_client() { "$orvex" "$1/job.ini" sync; }
rsync_client() { rsync -a "rsync://$addr:8873/load/" "$1/"; }
load_setup() {
  set_aside "$work/ours"
  for i in $(seq "$clients"); do job "$work/ours/t$i" "$addr" Load; done
}
load() { all_clients orvex_client "$work/ours/t"; }
load_check() { all_same "$work/ours/t"; }
rsync_load_setup() {
  set_aside "$work/peer"
  mkdir "$work/peer"
}
rsync_load() { all_clients rsync_client "$work/peer/r"; }
rsync_load_check() { all_same "$work/peer/r"; }
if wants load; then
  reset_peak "$spid"
  line=$(compare server-load "rsync daemon" load rsync_load)
  echo "$line, $clients clients, $load_files files, server peak $(server_peak) MiB"
fi
set_aside "$work/ours"
set_aside "$work/peer"

# The cost of TLS: server-initial's sync from a TLS-only server of its own
# (the client's port is always 211) against the same from the plain one.
wants tls || exit 0
if ! command -v openssl >/dev/null; then
  echo "bench/server.sh: openssl missing, server-tls skipped" >&2
  exit 0
fi
tls_addr=$(loopback_address)
(
  cd "$work"
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 -keyout ca.key -out ca.crt \
    -subj /CN=bench-ca
  openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout tls.key -out tls.csr -subj /CN=bench
  printf 'subjectAltName=IP:%s\n' "$tls_addr" >tls.ext
  openssl x509 -req -in tls.csr -CA ca.crt -CAkey ca.key -CAcreateserial -days 2 -extfile tls.ext -out tls.crt
  chmod 600 ca.key tls.key
) >/dev/null 2>&1 || bench_fail "the certificates could not be made"
# It takes its digests from the list the plain server stored.
printf '[server]\nbind=%s\ntls_cert=%s\ntls_key=%s\n[catalogue Many]\ndir=%s\nlist=cat.md5\n' \
  "$tls_addr" "$work/tls.crt" "$work/tls.key" "$work/many" >"$work/tls.ini"
"$server" "$work/tls.ini" 2>"$work/tls.log" &
pids+=($!)
wait_server "$work/tls.log" "$!"
tls_extra="tls=1\r\ntls_ca=$work/ca.crt\r\n"
warm Many "$tls_addr" "$tls_extra" || bench_fail "the TLS sync failed: $(head -c 300 "$work/warm.err")"
tls_first_setup() { job "$work/tls-t" "$tls_addr" Many "$tls_extra"; }
tls_first() { "$orvex" "$work/tls-t/job.ini" sync; }
tls_first_check() { same "$work/tls-t" many; }
plain_first_setup() { job "$work/plain-t" "$addr" Many; }
plain_first() { "$orvex" "$work/plain-t/job.ini" sync; }
plain_first_check() { same "$work/plain-t" many; }
BENCH_OURS_LABEL=orvex-tls compare server-tls orvex tls_first plain_first
