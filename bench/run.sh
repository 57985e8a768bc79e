#!/usr/bin/env bash
# bench/run.sh [--quick]: every benchmark of the project, figures side by side
# with the tools a user would compare us with. Runs bench/lists.sh, then
# bench/start.sh, bench/sync.sh, bench/server.sh and bench/download.sh when
# they exist, passing the options on.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
"$here/lists.sh" "$@"
for script in start.sh sync.sh server.sh download.sh; do
  if [[ -x $here/$script ]]; then
    "$here/$script" "$@"
  elif [[ -f $here/$script ]]; then
    bash "$here/$script" "$@"
  fi
done
