#!/usr/bin/env bash
# bench/sync.sh [--quick] [ORVEX]
# Times batch syncs of a generated tree against the tools an administrator
# would otherwise use, one line per peer:
#   sync-initial  the first sync into an empty target   (peers: rsync -a, cp -a)
#   sync-noop     a sync of unchanged trees, fresh lists (peer: rsync -a)
#   sync-1pct     a sync after changing 1% of the files  (peer: rsync -a --checksum)
# ratio = peer time / orvex time (above 1: orvex is faster). The master keeps
# its own list file, as a master maintained by orvex does; building it is not
# timed. --quick uses 10,000 files instead of 100,000.
set -euo pipefail
cd "$(dirname "$0")/.."
files=100000
if [[ ${1:-} == --quick ]]; then files=10000; shift; fi
orvex=$(realpath "${1:-build/orvex}")
[[ -x $orvex ]] || { echo "bench/sync.sh: $orvex not built" >&2; exit 1; }
command -v rsync >/dev/null || { echo "bench/sync.sh: rsync missing, skipped" >&2; exit 0; }

work=$(mktemp -d "${TMPDIR:-/tmp}/orvex-bench-sync.XXXXXX")
trap 'rm -rf "$work"' EXIT

python3 - "$work/master" "$files" <<'PY'
import os, random, sys
root, n = sys.argv[1], int(sys.argv[2])
rnd = random.Random(42)
for i in range(n):
    d = os.path.join(root, "d%03d" % (i % 300), "e%02d" % (i % 17))
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, "f%06d.dat" % i), "wb") as f:
        f.write(rnd.randbytes(rnd.randint(200, 8000)))
PY
printf '[source]\r\nlist=FileList.md5\r\n' >"$work/master/job.ini"
"$orvex" "$work/master/job.ini" build >/dev/null

now() { date +%s.%N; }
# seconds COMMAND...: runs it and prints the elapsed seconds.
seconds() {
  local t0 t1
  t0=$(now)
  "$@" >/dev/null 2>&1
  t1=$(now)
  echo "$t1 - $t0" | bc -l
}
line() { # NAME ORVEX_SECONDS PEER PEER_SECONDS
  printf '%s: orvex %.3f s, %s %.3f s, ratio %.2f\n' "$1" "$2" "$3" "$4" "$(echo "$4 / $2" | bc -l)"
}

mkdir "$work/t-orvex" "$work/t-rsync"
printf '[source]\r\nmaster=%s\r\nlist=FileList.md5\r\n' "$work/master" >"$work/t-orvex/job.ini"
sync -f "$work" 2>/dev/null || sync

o=$(seconds "$orvex" "$work/t-orvex/job.ini" sync)
r=$(seconds rsync -a "$work/master/" "$work/t-rsync/")
c=$(seconds cp -a "$work/master" "$work/t-cp")
line sync-initial "$o" "rsync -a" "$r"
line sync-initial "$o" "cp -a" "$c"

o=$(seconds "$orvex" "$work/t-orvex/job.ini" sync)
r=$(seconds rsync -a "$work/master/" "$work/t-rsync/")
line sync-noop "$o" "rsync -a" "$r"

python3 - "$work/master" "$files" <<'PY'
import os, random, sys
root, n = sys.argv[1], int(sys.argv[2])
rnd = random.Random(7)
for i in rnd.sample(range(n), max(1, n // 100)):
    p = os.path.join(root, "d%03d" % (i % 300), "e%02d" % (i % 17), "f%06d.dat" % i)
    size = os.path.getsize(p)
    st = os.stat(p)
    with open(p, "wb") as f:
        f.write(rnd.randbytes(size))
    # Same size and time: only a digest tells the change.
    os.utime(p, ns=(st.st_atime_ns, st.st_mtime_ns))
PY
"$orvex" "$work/master/job.ini" build >/dev/null
o=$(seconds "$orvex" "$work/t-orvex/job.ini" sync)
r=$(seconds rsync -a --checksum "$work/master/" "$work/t-rsync/")
line sync-1pct "$o" "rsync -a --checksum" "$r"

if ! diff -rq -x job.ini "$work/master" "$work/t-orvex" >/dev/null; then
  echo "bench/sync.sh: target differs from master" >&2
  exit 1
fi
