#!/usr/bin/env bash
# bench/lists.sh [--quick]: the list makers and the list comparison.
#
# Makes a test tree in a temporary folder (many small files and a few large
# ones: a few GB, or about 100 MB with --quick), warms the page cache, and
# prints one line per figure, each the median of BENCH_RUNS runs (default 5)
# alternating ours and the peer's, with the spread:
#   md5-list        our MD5 list against one md5sum process
#   md5-list-par    the same against md5sum on as many processes as we use
#                   threads (xargs -P N over batches of about equal bytes)
#   md5-list-limit  the machine's limit for the MD5 list: the biggest file
#                   on one core, or the whole tree on all cores, at our
#                   single-stream speed; share = limit / our time (the
#                   median, and the best run: the load moves the median most)
#   md5-list-1core  our MD5 list on one thread against one md5sum process
#   sfv-list        the SFV (CRC-32) list against one rhash --crc32 process
#   sfv-list-par    the same against rhash on N processes
#   csv-list        the CSV list (walk, times, sizes) against find -printf
#   compare-1m      parse and compare two 1M-entry lists, with the peak memory
#   cores           N, the threads of the line makers
# R = peer time / our time: above 1 means we are faster. The orvex figures are
# the batch command "build" of the built program (the walk included); the peers
# get the file names ready-made. Every list is checked against the peer's
# output (the same files, the same digests); a difference ends the run.
# ORVEX_BUILD_DIR names the build folder (default build/), ORVEX_THREADS the
# threads of the line makers.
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

source "$root/bench/lib.sh"
work=$(mktemp -d "${TMPDIR:-/tmp}/orvex-bench-XXXXXX")
trap 'remove_work "$work"' EXIT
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

threads=${ORVEX_THREADS:-$(nproc)}
machine_line
# The peers' parallel runs get the files in batches of about equal bytes
# (largest first into the emptiest batch), the fullest batches first, each
# batch writing its own output: no process is left with the big files at the
# end, and no two processes' lines mix.
python3 - "$tree" "$work/batches" "$((threads * 4))" <<'PY'
import heapq, os, sys
tree, out, count = sys.argv[1], sys.argv[2], int(sys.argv[3])
files = []
for folder, _, names in os.walk(tree):
    for name in names:
        path = os.path.join(folder, name)
        files.append((os.path.getsize(path), os.path.relpath(path, tree)))
files.sort(reverse=True)
batches = [(0, i, []) for i in range(count)]
for size, name in files:
    total, i, names = heapq.heappop(batches)
    names.append(name)
    heapq.heappush(batches, (total + size, i, names))
os.makedirs(out)
with open(os.path.join(out, "order"), "w") as order:
    for total, i, names in sorted(batches, reverse=True):
        if not names:
            continue
        path = os.path.join(out, "b%04d" % i)
        with open(path, "w") as f:
            f.write("".join(n + "\0" for n in names))
        order.write(path + "\n")
PY
# par TOOL...: TOOL over every batch, N batches at a time.
par() {
  (cd "$tree" && xargs -P "$threads" -n 1 bash -c 'b=${!#}; xargs -0 "${@:1:$#-1}" < "$b" > "$b.out"' par "$@" \
    < "$work/batches/order")
}
par_output() { while read -r batch; do cat "$batch.out"; done < "$work/batches/order"; }

# build_list FILE [THREADS]: the batch build of the tree's list into FILE.
build_list() {
  printf '[source]\r\ndir=%s\r\nlist=%s\r\n' "$tree" "$1" > "$work/job.ini"
  ORVEX_THREADS=${2:-$threads} "$orvex" "$work/job.ini" build
}
# Our lists and the peers' outputs in one comparable form: "digest path",
# lower-case digest, "/" between components, sorted.
ours_md5() { tr -d '\r' < "$1" | sed 's/^\([0-9A-Fa-f]*\) \*/\1 /; s|\\|/|g' | awk '{ $1 = tolower($1); print }' | LC_ALL=C sort; }
ours_sfv() { tr -d '\r' < "$1" | grep -v '^;' | sed 's|\\|/|g' | awk '{ c = tolower($NF); $NF = ""; sub(/ $/, ""); print c, $0 }' | LC_ALL=C sort; }
peer_md5_form() { sed 's/^\([0-9a-f]*\)  /\1 /' | LC_ALL=C sort; }
peer_sfv_form() { grep -v '^;' | awk '{ c = tolower($NF); $NF = ""; sub(/ $/, ""); print c, $0 }' | LC_ALL=C sort; }
# same_digests OURS_FORM PEER_FORM: both name the same files with the same digests.
same_digests() {
  [[ $(wc -l < "$2") == "$files" ]] || bench_fail "$2 does not name all $files files"
  cmp -s "$1" "$2" || bench_fail "the digests differ: $(diff "$1" "$2" | head -4)"
}

md5() { build_list "$work/list.md5"; }
md5_check() { ours_md5 "$work/list.md5" > "$work/ours.md5"; same_digests "$work/ours.md5" "$work/peer.md5"; }
md5_1core() { build_list "$work/list1.md5" 1; }
md5_1core_check() { ours_md5 "$work/list1.md5" > "$work/ours1.md5"; same_digests "$work/ours1.md5" "$work/peer.md5"; }
md5sum_one() { (cd "$tree" && xargs -0 md5sum < "$work/names") > "$work/peer-raw.md5"; }
md5sum_one_check() { peer_md5_form < "$work/peer-raw.md5" > "$work/peer.md5"; }
md5sum_par() { par md5sum; }
md5sum_par_check() { par_output | peer_md5_form | cmp -s - "$work/peer.md5" || bench_fail "md5sum -P gave other digests"; }
sfv() { build_list "$work/list.sfv"; }
sfv_check() { ours_sfv "$work/list.sfv" > "$work/ours.sfv"; same_digests "$work/ours.sfv" "$work/peer.sfv"; }
rhash_one() { (cd "$tree" && xargs -0 rhash --crc32 < "$work/names") > "$work/peer-raw.sfv"; }
rhash_one_check() { peer_sfv_form < "$work/peer-raw.sfv" > "$work/peer.sfv"; }
rhash_par() { par rhash --crc32; }
rhash_par_check() { par_output | peer_sfv_form | cmp -s - "$work/peer.sfv" || bench_fail "rhash -P gave other digests"; }
csv() { build_list "$work/list.csv"; }
csv_check() { [[ $(grep -c . "$work/list.csv") == "$files" ]] || bench_fail "the CSV list does not name all $files files"; }
find_csv() { find "$tree" -type f -printf '%P;%T@;%s\n' > "$work/peer.csv"; }
find_csv_check() { [[ $(wc -l < "$work/peer.csv") == "$files" ]] || bench_fail "find did not name all $files files"; }

# The single peers run once before, so that their outputs are there for our checks.
md5sum_one; md5sum_one_check
rhash_one; rhash_one_check
compare md5-list md5sum md5 md5sum_one
# The machine's limit for the MD5 list: MD5 is sequential within a file, so
# no list is done before its biggest file takes on one core, nor before the
# whole tree takes on all cores at the single-stream speed.
biggest=$(find "$tree" -type f -printf '%s\n' | awk '$1 > m { m = $1 } END { print m + 0 }')
speed=$(cd "$tree" && "$work/list_bench" md5speed "$(find . -type f -size "${biggest}c" -print -quit)")
awk -v big="$biggest" -v total="$bytes" -v cores="$threads" -v mbs="$speed" -v ours="$BENCH_OURS" \
  -v best="$BENCH_OURS_MIN" 'BEGIN {
  a = big / 1e6 / mbs; b = total / 1e6 / (cores * mbs); limit = a > b ? a : b
  printf "md5-list-limit: limit %.3f s, orvex %.3f s, share %.2f (best run %.3f s, share %.2f; single stream %.0f MB/s)\n",
    limit, ours, limit / ours, best, limit / best, mbs }'
compare md5-list-par "md5sum -P $threads" md5 md5sum_par
compare md5-list-1core md5sum md5_1core md5sum_one
compare sfv-list rhash sfv rhash_one
compare sfv-list-par "rhash -P $threads" sfv rhash_par
compare csv-list find csv find_csv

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
echo "cores: $threads"
