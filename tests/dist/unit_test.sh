#!/usr/bin/env bash
# The service unit: systemd-analyze scores its exposure at 2.5 or lower, and
# it has what the server relies on (reload by SIGHUP, a start limit).
# Skips (77) where systemd-analyze is missing.
# Usage: unit_test.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
unit=$1/dist/orvex-server.service
fail=0
for line in 'ExecReload=/bin/kill -HUP $MAINPID' 'StartLimitBurst=5' 'UMask=0027' 'User=orvex' \
  'SystemCallFilter=@system-service' 'AmbientCapabilities=CAP_NET_BIND_SERVICE'; do
  grep -qxF "$line" "$unit" || { echo "FAIL: the unit lacks $line"; fail=1; }
done
if ! command -v systemd-analyze >/dev/null; then
  echo "skipped: systemd-analyze is missing"
  exit 77
fi
report=$(systemd-analyze security --offline=yes --no-pager "$unit" 2>&1)
score=$(sed -n 's/.*Overall exposure level for orvex-server.service: \([0-9.]*\).*/\1/p' <<<"$report")
if [[ -z $score ]]; then
  echo "$report"
  echo "FAIL: no score"
  exit 1
fi
echo "exposure level: $score"
awk -v s="$score" 'BEGIN { exit !(s <= 2.5) }' || { echo "FAIL: above 2.5"; grep '✗' <<<"$report"; fail=1; }
exit $fail
