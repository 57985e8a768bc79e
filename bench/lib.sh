# bench/lib.sh: timing and reporting shared by the benchmark scripts (sourced).
#
# compare NAME LABEL OURS PEER [ROUND]
#   Times the shell function OURS against the function PEER, BENCH_RUNS times
#   each (default 5), the two alternating and each round starting with the
#   other one, so that neither always finds the caches the other left. Before
#   each round the function ROUND runs (untimed) when given; before and after
#   each timed call the functions F_setup and F_check run (untimed) when they
#   are defined. A check prints why and returns non-zero when the output is
#   wrong, which ends the benchmark: a figure of wrong work is no figure.
#   Prints
#     NAME: orvex MEDIAN s [MIN-MAX], LABEL MEDIAN s [MIN-MAX], ratio R
#   R = the peer's median / ours: above 1 means we are faster. Our median is
#   left in BENCH_OURS (the best run in BENCH_OURS_MIN) for a figure derived
#   from it. BENCH_OURS_LABEL, when set, replaces the word "orvex" for our
#   side.

BENCH_RUNS=${BENCH_RUNS:-5}

bench_fail() {
  echo "bench: $*" >&2
  exit 1
}

# elapsed F: wall seconds of one call of the function F, its output discarded.
# The clock is bash's EPOCHREALTIME (its decimal mark follows the locale):
# a `date` process would start inside the timed span and add about a
# millisecond to every figure. Older shells fall back to date.
elapsed() {
  local t0 t1 err
  err=$(mktemp)
  t0=${EPOCHREALTIME:-}
  [[ -n $t0 ]] || t0=$(date +%s.%N)
  if ! "$1" >/dev/null 2>"$err"; then
    echo "bench: $1 failed: $(head -c 600 "$err")" >&2
    rm -f "$err"
    return 1
  fi
  t1=${EPOCHREALTIME:-}
  [[ -n $t1 ]] || t1=$(date +%s.%N)
  rm -f "$err"
  t0=${t0/,/.} t1=${t1/,/.}
  awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.4f\n", b - a }'
}

# median_spread SECONDS...: "MEDIAN MIN MAX"
median_spread() {
  printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 }
    END { m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
          printf "%.3f %.3f %.3f\n", m, v[1], v[NR] }'
}

# hook F: calls F when it is defined.
hook() {
  if declare -F "$1" >/dev/null; then "$1" || bench_fail "$1 failed"; fi
}

# work_device: the name of the device under TMPDIR, where the benchmarks
# work (vda for /dev/vda).
work_device() { basename "$(df --output=source "${TMPDIR:-/tmp}" 2>/dev/null | tail -1)"; }

# settle: waits (at most 120 s) until the device under TMPDIR (where the
# benchmarks work) has finished what was left to it: twice in a row 0.2 s
# with nothing in flight, no discard done or under way and hardly any writes
# (other programs may write a little). The discards of removed 4 GiB files
# run on after sync returns, here for over half a minute; a line measured
# meanwhile would pay for them.
settle() {
  local dev r w a b quiet=0
  dev=/sys/class/block/$(work_device)
  [[ -r $dev/stat && -r $dev/inflight ]] || return 0
  for _ in $(seq 600); do
    read -r -a a <"$dev/stat"
    sleep 0.2
    read -r -a b <"$dev/stat"
    read -r r w <"$dev/inflight"
    if ((r == 0 && w == 0 && ${b[13]:-0} == ${a[13]:-0} && ${b[14]:-0} == ${a[14]:-0} && b[6] - a[6] < 2048)); then
      ((++quiet >= 2)) && return 0
    else
      quiet=0
    fi
  done
  echo "bench: the device is still busy after 120 s; the next figure may include its work" >&2
}

# set_aside DIR: moves DIR (when there) into bench_trash (a folder of the
# script's work space, on the same file system, removed when it ends): files
# removed just before a run would make its creates dearer (a file system may
# skip recently freed inodes) and leave discards to the device, which is no
# work of the run.
set_aside() {
  [[ -e $1 ]] || return 0
  mkdir -p "${bench_trash:?set_aside needs bench_trash}"
  mv "$1" "$(mktemp -d "$bench_trash/XXXXXX")/"
}

# remove_work DIR: a script's last step: removes its work space, writes the
# removal back and notes when it ended, for await_freed.
bench_removed_stamp=${TMPDIR:-/tmp}/orvex-bench-removed
remove_work() {
  rm -rf "$1"
  sync
  touch "$bench_removed_stamp"
}

# await_freed: waits until six minutes have passed since the last
# remove_work of any benchmark script. Without a journal, ext4 passes over
# every inode freed in the last 60 s when it makes a file, and over those
# freed in the last 360 s while their block of the inode table is unwritten
# (as it is again once a new file lands in it), each pass a look-up under a
# lock of the whole disk: a run started a minute after an earlier run's
# clean-up of half a million files still paid for them (a parallel sync of
# 50,000 files took 0.45 s instead of 0.29-0.32 s; one that waits for round
# trips hardly notices).
# Other file systems, and ext4 with a journal, reuse freed inodes at once.
bench_freed_wait=370
await_freed() {
  [[ -e $bench_removed_stamp ]] || return 0
  local age
  [[ $(cat "/sys/fs/ext4/$(work_device)/journal_task" 2>/dev/null) == "<none>" ]] || return 0
  age=$(($(date +%s) - $(stat -c %Y "$bench_removed_stamp")))
  ((age >= bench_freed_wait)) && return 0
  echo "bench: waiting $((bench_freed_wait - age)) s for the inodes an earlier run freed" >&2
  sleep $((bench_freed_wait - age))
}

# timed F: set-up, the timed call, check; prints the seconds. What the
# set-up and the run before left to write back (a 4 GiB file, removed trees)
# is written and discarded before the clock starts, so no run pays for
# another's writes, nor for the inodes an earlier run freed.
timed() {
  local s
  hook "$1_setup"
  sync
  settle
  await_freed
  s=$(elapsed "$1") || exit 1
  hook "$1_check"
  echo "$s"
}

compare() {
  local name=$1 label=$2 ours=$3 peer=$4 round=${5:-} i o=() p=()
  for ((i = 0; i < BENCH_RUNS; i++)); do
    [[ -n $round ]] && { "$round" || bench_fail "$round failed"; }
    if ((i % 2 == 0)); then
      o+=("$(timed "$ours")") || exit 1
      p+=("$(timed "$peer")") || exit 1
    else
      p+=("$(timed "$peer")") || exit 1
      o+=("$(timed "$ours")") || exit 1
    fi
  done
  local om omin omax pm pmin pmax
  read -r om omin omax < <(median_spread "${o[@]}")
  read -r pm pmin pmax < <(median_spread "${p[@]}")
  BENCH_OURS=$om BENCH_OURS_MIN=$omin
  printf '%s: %s %s s [%s-%s], %s %s s [%s-%s], ratio %s\n' "$name" "${BENCH_OURS_LABEL:-orvex}" "$om" "$omin" "$omax" \
    "$label" "$pm" "$pmin" "$pmax" "$(awk -v a="$pm" -v b="$om" 'BEGIN { printf "%.2f", a / (b > 0.0005 ? b : 0.0005) }')"
}

# same_tree A B [EXCLUDE...]: the trees hold the same files with the same bytes.
same_tree() {
  local a=$1 b=$2 x=()
  shift 2
  for pattern in "$@"; do x+=(-x "$pattern"); done
  diff -rq "${x[@]}" "$a" "$b" >/dev/null || {
    echo "bench: $b differs from $a: $(diff -rq "${x[@]}" "$a" "$b" 2>&1 | head -3)" >&2
    return 1
  }
}

# machine_line: the figures' context, printed once by each script.
machine_line() {
  echo "machine: $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg), $BENCH_RUNS runs each (median [min-max])"
}

# server_programs SCRIPT [BUILD_DIR [ORVEX]]: sets orvex and server from the
# build folder (default build/; ORVEX: another client to measure) for a
# benchmark of orvex-server, and ends SCRIPT quietly where it cannot bind
# port 211, the only port the client connects to.
server_programs() {
  local build
  build=$(realpath "${2:-build}")
  orvex=${3:-$build/orvex}
  server=$build/orvex-server
  [[ -x $orvex && -x $server ]] || bench_fail "$orvex or $server not built"
  if [[ $(id -u) != 0 ]]; then
    echo "$1: binding port 211 needs root, skipped" >&2
    exit 0
  fi
}

# loopback_address: a random address in 127.8.0.0-127.63.255.255, so that
# benchmarks of other checkouts on this machine rarely meet.
loopback_address() { echo "127.$((8 + RANDOM % 56)).$((RANDOM % 256)).$((1 + RANDOM % 254))"; }

# random_tree DIR COUNT FOLDERS MIN MAX SEED: COUNT files of MIN to MAX random
# bytes, spread over FOLDERS folders (dNNN/fNNNNNN.dat), the same for a seed.
random_tree() {
  python3 - "$@" <<'PY'
import os, random, sys
root, n, folders, low, high, seed = sys.argv[1], *map(int, sys.argv[2:])
rnd = random.Random(seed)
for i in range(n):
    d = os.path.join(root, "d%03d" % (i % folders))
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, "f%06d.dat" % i), "wb") as f:
        f.write(rnd.randbytes(rnd.randint(low, high)))
PY
}

# wait_port HOST PORT: until something accepts there (at most 10 s).
wait_port() {
  for _ in $(seq 200); do
    if (exec 3<>"/dev/tcp/$1/$2") 2>/dev/null; then return 0; fi
    sleep 0.05
  done
  bench_fail "nothing listens on $1:$2"
}

# wait_server LOG PID: until the orvex-server PID, logging to LOG, says it
# listens (at most 10 s); ends the benchmark when it does not.
wait_server() {
  for _ in $(seq 200); do
    grep -q "orvex-server слушает" "$1" && return 0
    kill -0 "$2" 2>/dev/null || break
    sleep 0.05
  done
  bench_fail "orvex-server did not start: $(head -c 300 "$1")"
}
