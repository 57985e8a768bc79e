#!/usr/bin/env bash
# scripts/demo.sh PATH_OF_ORVEX
# Synchronises the sample master of examples/ into a fresh target in a
# temporary folder by a batch "sync", then changes the master and applies the
# changes in two steps (prepare, resume), showing the change set.
set -euo pipefail
orvex=${1:?usage: scripts/demo.sh PATH_OF_ORVEX}
orvex=$(realpath "$orvex")
here=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/orvex-demo.XXXXXX")
trap 'rm -rf "$work"' EXIT

cp -a "$here/examples/master" "$work/master"
mkdir "$work/target"
cp "$here/examples/job.ini" "$work/target/job.ini"
# The master keeps its own list, as a master maintained by Orvex would.
printf '[source]\r\nlist=FileList.md5\r\nexmask=*.tmp\r\n' >"$work/master/job.ini"
"$orvex" "$work/master/job.ini" build

show() { (cd "$1" && find . -type f ! -name 'job.ini' | sort | sed 's|^\./|  |'); }

echo "== master $work/master"
show "$work/master"
echo "== orvex target/job.ini sync -master $work/master"
"$orvex" "$work/target/job.ini" sync -master "$work/master"
echo "== target after the first sync"
show "$work/target"

echo "== master changes: docs/changes.txt edited, data/items.csv removed, docs/new.txt added"
printf 'Версия 1.1: исправления.\n' >>"$work/master/docs/changes.txt"
rm "$work/master/data/items.csv"
printf 'new\n' >"$work/master/docs/new.txt"
"$orvex" "$work/master/job.ini" build
echo "== orvex target/job.ini prepare -diff changes.diff   (the change set, to apply later)"
"$orvex" "$work/target/job.ini" prepare -diff "$work/changes.diff"
sed 's/\r$//; s/^/  /' "$work/changes.diff"
echo "== orvex target/job.ini resume -diff changes.diff"
"$orvex" "$work/target/job.ini" resume -diff "$work/changes.diff"
echo "== orvex target/job.ini check   (the target against its list)"
"$orvex" "$work/target/job.ini" check | sed 's/\r$//; s/^/  /'
echo "== target after the second sync"
show "$work/target"
if diff -r -x job.ini -x '*.tmp' "$work/master" "$work/target" >/dev/null; then
  echo "== target equals master"
else
  echo "== target differs from master" >&2
  exit 1
fi
