#!/usr/bin/env bash
# The two Debian packages of the build tree: what each holds, its control
# data, and that lintian finds no error. Skips (77) where dpkg-deb is missing.
# Usage: package_test.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
source_dir=$1 build_dir=$2
for tool in dpkg-deb dpkg-shlibdeps; do
  if ! command -v "$tool" >/dev/null; then
    echo "skipped: $tool is missing (Debian's dpkg-dev)"
    exit 77
  fi
done
# The packages are made from an ordinary build; a sanitizer build's programs
# are no product.
if grep -q '^ORVEX_SANITIZE:BOOL=ON' "$build_dir/CMakeCache.txt" 2>/dev/null; then
  echo "skipped: a sanitizer build is not packaged"
  exit 77
fi
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
ORVEX_PACKAGE_TREE=$build_dir "$source_dir/scripts/package.sh" "$out" > "$out/list"
client=$out/orvex_0.2.0_$(dpkg --print-architecture).deb
server=$out/orvex-server_0.2.0_$(dpkg --print-architecture).deb
fail=0
expect_files() {
  local deb=$1
  shift
  local listing
  listing=$(dpkg-deb -c "$deb" | awk '{print $6}')
  local path
  for path in "$@"; do
    if ! grep -qx "./$path" <<<"$listing"; then
      echo "FAIL: $(basename "$deb") lacks $path"
      fail=1
    fi
  done
}
expect_files "$client" usr/bin/orvex usr/share/man/man1/orvex.1.gz \
  usr/share/bash-completion/completions/orvex usr/share/applications/orvex.desktop \
  usr/share/icons/hicolor/scalable/apps/orvex.svg usr/share/doc/orvex/README.md \
  usr/share/doc/orvex/copyright usr/share/doc/orvex/changelog.gz usr/share/doc/orvex/examples/job.ini
expect_files "$server" usr/bin/orvex-server usr/lib/systemd/system/orvex-server.service \
  etc/orvex/orvex-server.ini etc/logrotate.d/orvex-server usr/share/man/man8/orvex-server.8.gz \
  usr/share/doc/orvex/examples/orvex-server.ini usr/share/doc/orvex-server/copyright \
  usr/share/bash-completion/completions/orvex-server
# The windows are a module of their own; the program itself links no Qt.
if grep -q '^ORVEX_WITH_UI:BOOL=OFF' "$build_dir/CMakeCache.txt" 2>/dev/null; then
  echo "the build has no windows: the window module's checks are skipped"
else
  expect_files "$client" usr/lib/orvex/liborvex_ui.so
  dpkg-deb -f "$client" Depends | grep -q 'libqt6widgets6' || { echo "FAIL: orvex does not depend on Qt"; fail=1; }
fi
if command -v readelf >/dev/null; then
  dpkg-deb --fsys-tarfile "$client" | tar -xO ./usr/bin/orvex > "$out/orvex"
  if readelf -d "$out/orvex" | grep 'NEEDED' | grep -qi 'libQt'; then
    echo "FAIL: usr/bin/orvex links a Qt library"
    fail=1
  fi
  if readelf -d "$out/orvex" | grep 'NEEDED' | grep -qi 'libssl\|libcrypto'; then
    echo "FAIL: usr/bin/orvex links OpenSSL, which it opens on first use"
    fail=1
  fi
fi
if dpkg-deb -c "$client" | grep -q 'orvex-server$'; then
  echo "FAIL: the server's program is in the package orvex"
  fail=1
fi
if dpkg-deb -c "$server" | grep -q 'bin/orvex$'; then
  echo "FAIL: the window's program is in the package orvex-server"
  fail=1
fi

# Control data: the user is made in postinst, the configuration is a
# conffile, the dependencies come from dpkg-shlibdeps.
control=$out/control
dpkg-deb -e "$server" "$control"
grep -q 'adduser --system' "$control/postinst" || { echo "FAIL: postinst makes no system user"; fail=1; }
grep -qx /etc/orvex/orvex-server.ini "$control/conffiles" || { echo "FAIL: the configuration is no conffile"; fail=1; }
dpkg-deb -f "$server" Depends | grep -q 'libc6' || { echo "FAIL: no shared-library dependencies"; fail=1; }
dpkg-deb -f "$server" Depends | grep -q 'adduser' || { echo "FAIL: orvex-server does not depend on adduser"; fail=1; }
# OpenSSL is opened at run time, so no shared-library check finds it.
for package in "$client" "$server"; do
  dpkg-deb -f "$package" Depends | grep -q 'libssl3' || { echo "FAIL: $(basename "$package") does not depend on libssl3"; fail=1; }
done
unit=$(dpkg-deb --fsys-tarfile "$server" | tar -xO ./usr/lib/systemd/system/orvex-server.service)
grep -q '^ExecStart=/usr/bin/orvex-server /etc/orvex/orvex-server.ini$' <<<"$unit" ||
  { echo "FAIL: the packaged unit does not start /usr/bin/orvex-server"; fail=1; }

if command -v lintian >/dev/null; then
  report=$(lintian --tag-display-limit 0 "$client" "$server" 2>&1 | grep -v 'running with root privileges' || true)
  [[ -n $report ]] && echo "$report"
  if grep -q '^E:' <<<"$report"; then
    echo "FAIL: lintian reports errors"
    fail=1
  fi
else
  echo "lintian is missing: its check is skipped"
fi
((fail == 0)) && echo "packages: $(basename "$client") $(basename "$server") OK"
exit $fail
