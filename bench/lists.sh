#!/usr/bin/env bash
# bench/lists.sh [--quick]: the list makers and the list comparison.
#
# Makes a test tree in a temporary folder (many small files and a few large
# ones: a few GB, or about 100 MB with --quick), warms the page cache, and
# prints one line per figure:
#   md5-list: orvex S s, md5sum S s, ratio R     the MD5 list of the tree
#   md5-list-1core: ...                          the same on one thread
#   sfv-list: orvex S s, rhash S s, ratio R      the SFV (CRC-32) list
#   csv-list: orvex S s, find S s, ratio R       the CSV list (walk, times, sizes)
#   compare-1m: orvex S s, peak M MB             parse and compare two 1M-entry lists
#   cores: N                                     the threads the line makers used
# R = peer time / our time: above 1 means we are faster. The orvex figures are
# the batch command "build" of the built program (the walk included); the peers
# get the file names ready-made. ORVEX_BUILD_DIR names the build folder
# (default build/), ORVEX_THREADS the threads of the line makers.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ORVEX_BUILD_DIR:-$root/build}
quick=0
for arg in "$@"; do
  case $arg in
    --quick) quick=1 ;;
    *) echo "usage: $0 [--quick]" >&2; exit 2 ;;
  esac
done

for tool in md5sum rhash find python3 c++; do
  command -v $tool >/dev/null || { echo "bench: $tool is missing" >&2; exit 1; }
done
if [[ ! -x $build/orvex || ! -f $build/src/liborvex_core.a ]]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >&2
  cmake --build "$build" --target orvex >&2
fi
orvex=$build/orvex
[[ -x $orvex ]] || orvex=$build/src/orvex

work=$(mktemp -d "${TMPDIR:-/tmp}/orvex-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
tree=$work/tree
mkdir -p "$tree"

# The comparison driver, linked with the library the program uses.
c++ -O2 -std=c++20 -I"$root/src" "$root/bench/list_bench.cpp" "$build/src/liborvex_core.a" \
  -lcrypto -ldeflate -pthread -o "$work/list_bench"

if ((quick)); then small=3000 large=2 large_mb=32; else small=60000 large=6 large_mb=512; fi
python3 - "$tree" "$small" "$large" "$large_mb" <<'PY'
import os, random, sys
tree, small, large, large_mb = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
random.seed(42)
block = os.urandom(1 << 20)
for i in range(small):
    d = os.path.join(tree, f"d{i % 97:02d}", f"s{i % 13:02d}")
    os.makedirs(d, exist_ok=True)
    size = random.choice((0, 100, 1000, 4000, 12000, 40000, 150000))
    with open(os.path.join(d, f"file{i:06d}.dat"), "wb") as f:
        f.write(block[(i * 7919) % 4096:][:size] if size <= len(block) - 4096 else block[:size])
os.makedirs(os.path.join(tree, "big"), exist_ok=True)
for i in range(large):
    with open(os.path.join(tree, "big", f"large{i}.bin"), "wb") as f:
        for k in range(large_mb):
            f.write(block[k % 7:] + block[:k % 7])
PY

(cd "$tree" && find . -type f -printf '%P\0' > "$work/names")
files=$(tr -cd '\0' < "$work/names" | wc -c)
bytes=$(du -sb "$tree" | cut -f1)
echo "tree: $files files, $((bytes / 1048576)) MB"
cat "$work/names" | (cd "$tree" && xargs -0 cat > /dev/null)  # warm the page cache

seconds() {  # seconds COMMAND...: wall time of one run
  local start end
  start=$(date +%s.%N)
  "$@" > /dev/null
  end=$(date +%s.%N)
  python3 -c "print(f'{$end - $start:.3f}')"
}
ratio() { python3 -c "print(f'{$1 / max($2, 0.001):.2f}')"; }

run_orvex() {  # run_orvex LISTFILE: the batch build of the tree's list
  printf '[source]\r\ndir=%s\r\nlist=%s\r\n' "$tree" "$1" > "$work/job.ini"
  "$orvex" "$work/job.ini" build
}
peer_md5() { (cd "$tree" && xargs -0 md5sum < "$work/names"); }
peer_sfv() { (cd "$tree" && xargs -0 rhash --crc32 < "$work/names"); }
peer_csv() { find "$tree" -type f -printf '%P;%T@;%s\n'; }

report() {  # report NAME PEER OURS THEIRS
  echo "$1: orvex $3 s, $2 $4 s, ratio $(ratio "$4" "$3")"
}

ours=$(seconds run_orvex "$work/list.md5"); theirs=$(seconds peer_md5)
report md5-list md5sum "$ours" "$theirs"
ours=$(ORVEX_THREADS=1 seconds run_orvex "$work/list1.md5")
report md5-list-1core md5sum "$ours" "$theirs"
ours=$(seconds run_orvex "$work/list.sfv"); theirs=$(seconds peer_sfv)
report sfv-list rhash "$ours" "$theirs"
ours=$(seconds run_orvex "$work/list.csv"); theirs=$(seconds peer_csv)
report csv-list find "$ours" "$theirs"

# Two lists of one million entries each, 1% of the digests different.
python3 - "$work/a.md5" "$work/b.md5" <<'PY'
import hashlib, sys
dirs = [f"dir{d:03d}\\sub{s:02d}" for d in range(200) for s in range(50)]
with open(sys.argv[1], "w", newline="") as a, open(sys.argv[2], "w", newline="") as b:
    for i in range(1000000):
        path = f"{dirs[(i * 7) % len(dirs)]}\\file_{i:07d}.dat"
        digest = hashlib.md5(str(i).encode()).hexdigest().upper()
        a.write(f"{digest} *{path}\r\n")
        if i % 100 == 0:
            digest = hashlib.md5(b"x" + str(i).encode()).hexdigest().upper()
        b.write(f"{digest} *{path}\r\n")
PY
read -r secs changes peak < <("$work/list_bench" compare md5 "$work/a.md5" "$work/b.md5")
echo "compare-1m: orvex $secs s, peak $peak MB ($changes changes)"
threads=${ORVEX_THREADS:-$(nproc)}
echo "cores: $threads"
