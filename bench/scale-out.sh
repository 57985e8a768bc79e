#!/usr/bin/env bash
# bench/scale-out.sh [--quick] [BUILD_DIR]
# Replicas behind HAProxy: three orvex-server replicas, each serving its own
# copy of one tree (copied with its times), behind HAProxy in TCP mode on a
# loopback address, port 211. 300 clients sync through it at once; when a
# third of them are done, one replica is killed (SIGKILL). Then every client
# whose run failed runs again. Prints
#   scale-out: 300 clients, 3 replicas, S s, failed N, converged M
# S: the wall time of the first run of all clients; N: the clients whose
# first run failed (each must fail with a clear error, never a wrong tree);
# M: the targets equal to the tree after the second run. Also checks that
# the three replicas' lists are the same bytes. --quick: 60 clients.
# Needs root (port 211) and HAProxy (Debian's haproxy, installed here when
# missing).
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/lib.sh
clients=300
files=300
if [[ ${1:-} == --quick ]]; then clients=60; shift; fi
server_programs bench/scale-out.sh "${1:-}"
if ! command -v haproxy >/dev/null; then
  echo "bench/scale-out.sh: installing haproxy" >&2
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq haproxy >&2 ||
    bench_fail "haproxy is missing and could not be installed"
fi

addr=$(loopback_address)
work=$(mktemp -d "${TMPDIR:-/tmp}/orvex-bench-scale.XXXXXX")
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill -TERM "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  remove_work "$work"
}
trap cleanup EXIT

random_tree "$work/tree" "$files" 10 200 16000 7

# Three replicas, each with its own copy of the tree and its own address.
replica_pids=()
replica_addr=()
for r in 1 2 3; do
  replica_addr[r]=$(loopback_address)
  cp -a "$work/tree" "$work/replica$r"
  cat >"$work/replica$r.ini" <<EOF
[server]
bind=${replica_addr[r]}
maxclients=$clients
maxperaddress=$clients
[catalogue Load]
dir=$work/replica$r
list=cat.md5
EOF
  "$server" "$work/replica$r.ini" 2>"$work/replica$r.log" &
  replica_pids+=($!)
  pids+=($!)
  wait_server "$work/replica$r.log" "$!"
done
for r in 1 2 3; do
  for _ in $(seq 200); do [[ -s $work/replica$r/cat.md5 ]] && break; sleep 0.05; done
done
cmp -s "$work/replica1/cat.md5" "$work/replica2/cat.md5" && cmp -s "$work/replica1/cat.md5" "$work/replica3/cat.md5" ||
  bench_fail "the replicas' lists differ"

sed -e "s/10\.0\.0\.5:211/$addr:211/" -e "s/10\.0\.0\.11:211/${replica_addr[1]}:211/" \
  -e "s/10\.0\.0\.12:211/${replica_addr[2]}:211/" -e "s/10\.0\.0\.13:211/${replica_addr[3]}:211/" \
  -e 's|^    log /dev/log local0|    # no syslog in the benchmark|' -e 's/^    log global//' -e 's/^    option tcplog//' dist/haproxy.cfg >"$work/haproxy.cfg"
haproxy -f "$work/haproxy.cfg" -db >"$work/haproxy.log" 2>&1 &
pids+=($!)
wait_port "$addr" 211
sleep 2 # the health checks mark the replicas up

for i in $(seq "$clients"); do
  mkdir -p "$work/t/$i"
  printf '[source]\r\nserver=%s\r\nmaster=Load\r\nlist=FileList.md5\r\n' "$addr" >"$work/t/$i/job.ini"
done
same() { diff -rq -x job.ini -x 'FileList.*' -x 'cat.*' -x .orvex-stored-lists "$work/tree" "$1" >/dev/null 2>&1; }

echo "machine: $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg), one run"
: >"$work/done"
t0=$(date +%s.%N)
jobs=()
for i in $(seq "$clients"); do
  ( if "$orvex" "$work/t/$i/job.ini" sync -quiet 2>"$work/t/$i.err"; then echo "$i ok"; else echo "$i failed"; fi ) >>"$work/done" &
  jobs+=($!)
done
# One replica dies in the middle.
for _ in $(seq 6000); do
  (($(wc -l <"$work/done") >= clients / 3)) && break
  sleep 0.01
done
{ kill -KILL "${replica_pids[1]}"; wait "${replica_pids[1]}"; } 2>/dev/null || true
for j in "${jobs[@]}"; do wait "$j" || true; done
t1=$(date +%s.%N)

failed=$(grep -c ' failed$' "$work/done" || true)
for i in $(grep ' failed$' "$work/done" | cut -d' ' -f1); do
  # A failure is a clear error, and it leaves no wrong file behind.
  grep -q "сокет\|Соединение с сервером\|подключиться\|Сервер занят" "$work/t/$i.err" ||
    echo "bench/scale-out.sh: client $i: $(head -c 300 "$work/t/$i.err")" >&2
  "$orvex" "$work/t/$i/job.ini" sync -quiet 2>"$work/t/$i.err2" ||
    echo "bench/scale-out.sh: client $i failed again: $(head -c 300 "$work/t/$i.err2")" >&2
done
converged=0
for i in $(seq "$clients"); do same "$work/t/$i" && converged=$((converged + 1)); done
printf 'scale-out: %d clients, 3 replicas, %.3f s, failed %d, converged %d\n' "$clients" \
  "$(awk -v a="$t0" -v b="$t1" 'BEGIN { print b - a }')" "$failed" "$converged"
