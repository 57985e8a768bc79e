#!/usr/bin/env bash
# The man pages render without a warning and name every exit code and
# command. Skips (77) where man is missing.
# Usage: man_test.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
if ! command -v man >/dev/null; then
  echo "skipped: man is missing (Debian's man-db)"
  exit 77
fi
fail=0
for page in "$1/docs/man/orvex.1" "$1/docs/man/orvex-server.8"; do
  warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null || true)
  if [[ -n $warnings ]]; then
    echo "FAIL: $page: $warnings"
    fail=1
  fi
done
text=$(MANWIDTH=200 man -l "$1/docs/man/orvex.1" 2>/dev/null)
for word in sync resume build check prepare run --help --version -quiet 'EXIT STATUS' ENVIRONMENT FILES EXAMPLES; do
  grep -qF -- "$word" <<<"$text" || { echo "FAIL: orvex.1 does not mention $word"; fail=1; }
done
for code in 0 1 2 3; do
  grep -qE "^ +$code +" <<<"$text" || { echo "FAIL: orvex.1 lacks exit code $code"; fail=1; }
done
text=$(MANWIDTH=200 man -l "$1/docs/man/orvex-server.8" 2>/dev/null)
for word in SIGHUP --check allow 'EXIT STATUS' JOURNAL_STREAM; do
  grep -qF -- "$word" <<<"$text" || { echo "FAIL: orvex-server.8 does not mention $word"; fail=1; }
done
exit $fail
