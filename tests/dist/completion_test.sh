#!/usr/bin/env bash
# The bash completion: the descriptor's files first, then the command, the
# options and setting keys after "-", .diff files after -diff.
# Usage: completion_test.sh SOURCE_DIR BUILD_DIR
set -uo pipefail
shopt -s extglob
source "$1/dist/orvex.bash-completion"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir"
touch job.ini list.sfv list.md5 notes.txt change.diff other.diff
mkdir sub

fail=0
# complete WORDS... : the replies for the last word, sorted, on one line.
complete_words() {
  COMP_WORDS=("$@")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  "$FUNCTION"
  printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' ' | sed 's/ $//'
}
check() {
  local expected=$1
  shift
  local got
  got=$(complete_words "$@")
  if [[ $got != "$expected" ]]; then
    echo "FAIL: $* -> [$got], expected [$expected]"
    fail=1
  fi
}
FUNCTION=_orvex
check "job.ini list.md5 list.sfv sub" orvex ""
check "job.ini" orvex j
check "--help --version" orvex --
check "build check prepare resume run sync" orvex job.ini ""
check "sync" orvex job.ini sy
check "resume run" orvex job.ini r
check "-master -maxdelete" orvex job.ini sync -ma
check "-quiet" orvex job.ini sync -q
check "-ForceCopy" orvex job.ini sync -F
check "change.diff other.diff sub" orvex job.ini resume -diff ""
check "- change.diff other.diff sub" orvex job.ini prepare -diff ""
check "sub" orvex job.ini sync -master ""
check "" orvex job.ini sync -server ""
FUNCTION=_orvex_server
check "--check --help --version" orvex-server -
check "job.ini sub" orvex-server ""
exit $fail
