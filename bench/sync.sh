#!/usr/bin/env bash
# bench/sync.sh [--quick] [ORVEX]
# Times batch syncs of a generated tree against the tools an administrator
# would otherwise use, each line giving both sides the same work:
#   sync-initial    the first sync into an empty target, the master's list
#                   built inside the timed run          (peers: rsync -a, cp -a)
#   sync-noop       a sync of unchanged trees with fresh stored lists: the
#                   design's advantage, no file of either tree is read or
#                   stat'ed                             (peer: rsync -a)
#   sync-noop-scan  the same with both sides walking and stat'ing both trees
#                   (CSV lists, listlive=0)             (peer: rsync -a)
#   sync-1pct       after changing 1% of the files (same sizes and times),
#                   the master's list rebuilt inside the timed run
#                                                       (peer: rsync -a --checksum)
# Every run's target is checked against the master afterwards; a difference
# ends the benchmark. --quick uses 10,000 files instead of 100,000.
# --large prints only
#   sync-noop-1m    the no-op of a tree of 1,000,000 (empty) files with fresh
#                   stored lists, and its peak memory  (peer: cmp of the two
#                   list files, the least any tool can do to know them equal)
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/lib.sh
files=100000
large=
if [[ ${1:-} == --quick ]]; then files=10000; shift; fi
if [[ ${1:-} == --large ]]; then large=1; shift; fi
orvex=$(realpath "${1:-build/orvex}")
[[ -x $orvex ]] || bench_fail "$orvex not built"
command -v rsync >/dev/null || { echo "bench/sync.sh: rsync missing, skipped" >&2; exit 0; }

work=$(mktemp -d "${TMPDIR:-/tmp}/orvex-bench-sync.XXXXXX")
trap 'remove_work "$work"' EXIT
master=$work/master

if [[ -n $large ]]; then
  python3 - "$master" <<'PY'
import os, sys
root = sys.argv[1]
for i in range(1000000):
    d = os.path.join(root, "d%03d" % (i % 1000), "e%02d" % (i % 10))
    if i < 10000:
        os.makedirs(d, exist_ok=True)
    open(os.path.join(d, "f%07d.dat" % i), "wb").close()
PY
  printf '[source]\r\ndir=%s\r\nlist=FileList.md5\r\n' "$master" >"$work/master.ini"
  machine_line
  echo "tree: 1000000 files"
  "$orvex" "$work/master.ini" build >/dev/null
  # The target as a clean sync leaves it: the master's files and its list.
  cp -a "$master" "$work/t-large"
  printf '[source]\r\nmaster=%s\r\nlist=FileList.md5\r\n' "$master" >"$work/t-large/job.ini"
  large_noop() { "$orvex" "$work/t-large/job.ini" sync >"$work/large.out"; }
  large_noop_check() {
    grep -q "Изменений не обнаружено" "$work/large.out" &&
      cmp -s "$master/FileList.md5" "$work/t-large/FileList.md5" || {
      echo "bench: the 1M no-op did not find the trees equal: $(head -c 300 "$work/large.out")" >&2
      return 1
    }
  }
  cmp_lists() { cmp "$master/FileList.md5" "$work/t-large/FileList.md5"; }
  compare sync-noop-1m "cmp of the lists" large_noop cmp_lists
  peak=$(/usr/bin/time -f %M "$orvex" "$work/t-large/job.ini" sync 2>&1 >/dev/null | tail -1)
  echo "sync-noop-1m peak: orvex $((peak / 1024)) MB"
  exit 0
fi

python3 - "$master" "$files" <<'PY'
import os, random, sys
root, n = sys.argv[1], int(sys.argv[2])
rnd = random.Random(42)
for i in range(n):
    d = os.path.join(root, "d%03d" % (i % 300), "e%02d" % (i % 17))
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, "f%06d.dat" % i), "wb") as f:
        f.write(rnd.randbytes(rnd.randint(200, 8000)))
PY
# The master's descriptor lies outside the tree; its list is stored inside.
printf '[source]\r\ndir=%s\r\nlist=FileList.md5\r\n' "$master" >"$work/master.ini"
machine_line
echo "tree: $files files"

# job DIR LIST [EXTRA]: a target descriptor in DIR syncing from the master.
job() {
  mkdir -p "$1"
  printf '[source]\r\nmaster=%s\r\nlist=%s\r\n%s' "$master" "$2" "${3:-}" >"$1/job.ini"
}
ours_target() { same_tree "$master" "$work/t-orvex" job.ini 'FileList.*'; }
rsync_target() { same_tree "$master" "$work/t-rsync" job.ini 'FileList.*'; }

# sync-initial
initial_setup() { rm -rf "$work/t-orvex" "$master/FileList.md5"; job "$work/t-orvex" FileList.md5; }
initial() { "$orvex" "$work/master.ini" build && "$orvex" "$work/t-orvex/job.ini" sync; }
initial_check() { ours_target; }
rsync_initial_setup() { rm -rf "$work/t-rsync"; }
rsync_initial() { rsync -a "$master/" "$work/t-rsync/"; }
rsync_initial_check() { rsync_target; }
cp_initial_setup() { rm -rf "$work/t-cp"; }
cp_initial() { cp -a "$master" "$work/t-cp"; }
cp_initial_check() { same_tree "$master" "$work/t-cp"; }
compare sync-initial "rsync -a" initial rsync_initial
compare sync-initial "cp -a" initial cp_initial
rm -rf "$work/t-cp"

# sync-noop: t-orvex and t-rsync are equal to the master now.
noop() { "$orvex" "$work/t-orvex/job.ini" sync; }
noop_check() { ours_target; }
rsync_noop() { rsync -a "$master/" "$work/t-rsync/"; }
rsync_noop_check() { rsync_target; }
compare sync-noop "rsync -a" noop rsync_noop

# sync-noop-scan: a target kept by CSV lists that are never trusted.
job "$work/t-scan" FileList.csv $'listlive=0\r\n'
"$orvex" "$work/t-scan/job.ini" sync >/dev/null
noop_scan() { "$orvex" "$work/t-scan/job.ini" sync; }
noop_scan_check() { same_tree "$master" "$work/t-scan" job.ini 'FileList.*'; }
compare sync-noop-scan "rsync -a" noop_scan rsync_noop

# sync-1pct: each round flips 1% of the master's files between two contents
# of the same size and time, so only a digest tells the change.
python3 - "$master" "$files" "$work/flip" <<'PY'
import os, random, sys
root, n, flip = sys.argv[1], int(sys.argv[2]), sys.argv[3]
rnd = random.Random(7)
with open(flip, "w") as out:
    for i in rnd.sample(range(n), max(1, n // 100)):
        out.write(os.path.join(root, "d%03d" % (i % 300), "e%02d" % (i % 17), "f%06d.dat" % i) + "\n")
PY
flip_round() {
  python3 - "$work/flip" <<'PY'
import os, sys
for p in open(sys.argv[1]).read().split():
    st = os.stat(p)
    with open(p, "r+b") as f:
        data = bytearray(f.read())
        data[0] ^= 0xFF
        f.seek(0)
        f.write(data)
    os.utime(p, ns=(st.st_atime_ns, st.st_mtime_ns))
PY
}
onepct() { "$orvex" "$work/master.ini" build && "$orvex" "$work/t-orvex/job.ini" sync; }
onepct_check() { ours_target; }
rsync_onepct() { rsync -a --checksum "$master/" "$work/t-rsync/"; }
rsync_onepct_check() { rsync_target; }
compare sync-1pct "rsync -a --checksum" onepct rsync_onepct flip_round
