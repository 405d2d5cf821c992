#!/usr/bin/env bash
# Builds the Debian package with CPack into a temporary directory and checks
# it without touching the system: its control fields (name, version, the
# libsodium and Qt 6 Widgets runtime dependencies), its file list, and that
# the console unpacked from it starts (it writes c:\test.txt into a temporary
# drive C: and waits at its start-up box until the time limit ends it).
#   deb_check.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }

(cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out") >"$work/cpack.log" 2>&1 || {
  cat "$work/cpack.log"; echo "FAIL: cpack -G DEB"; exit 1; }
deb=$(find "$work/out" -maxdepth 1 -name '*.deb' | head -n 1)
[ -n "$deb" ] || { cat "$work/cpack.log"; echo "FAIL: no .deb written"; exit 1; }
pass "built $(basename "$deb")"

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = tavrinsdktest ] && pass "Package tavrinsdktest" || fail "Package $(field Package)"
[ "$(field Version)" = 1.00 ] && pass "Version 1.00" || fail "Version $(field Version)"
depends=$(field Depends)
echo "    Depends: $depends"
for dep in libsodium23 libqt6widgets6 libqt6gui6 libqt6core6 qt6-qpa-plugins; do
  if grep -qE "(^|, )$dep( |,|$)" <<<"$depends"; then pass "depends on $dep"; else fail "no dependency on $dep"; fi
done
dpkg-deb -e "$deb" "$work/control"
if grep -qx 'libtavrin-engine 1 tavrinsdktest (= 1.00)' "$work/control/shlibs" &&
   grep -q ldconfig "$work/control/postinst"; then
  pass "shlibs entry for libtavrin-engine.so.1 and ldconfig on install"
else
  fail "no shlibs entry or no ldconfig in postinst"
fi

dpkg-deb -x "$deb" "$work/root"
for f in usr/bin/TavrinSDKTest usr/lib/libtavrin-engine.so.1.00 usr/lib/libtavrin-engine.so.1 \
         usr/include/tavrin/encryption_engine.h usr/include/tavrin/engine_status.h \
         usr/lib/cmake/TavrinEngine/TavrinEngineConfig.cmake usr/lib/pkgconfig/tavrin-engine.pc \
         usr/share/applications/invalid.tavrin.TavrinSDKTest.desktop \
         usr/share/metainfo/invalid.tavrin.TavrinSDKTest.metainfo.xml \
         usr/share/icons/hicolor/32x32/apps/TavrinSDKTest.png; do
  [ -e "$work/root/$f" ] && pass "package holds /$f" || fail "package lacks /$f"
done
# The pkg-config file finds the tree from its own place, here the unpacked one.
pcdir="$work/root/usr/lib/pkgconfig"
pc_includedir=$(PKG_CONFIG_LIBDIR="$pcdir" pkg-config --variable=includedir tavrin-engine)
[ "$(realpath -m "$pc_includedir")" = "$work/root/usr/include" ] &&
  pass "pkg-config includedir follows the file" || fail "pkg-config includedir is $pc_includedir"

# Start the unpacked console with fresh settings and drive C:. It stays at the
# start-up box, so the time limit (status 124) is the sign that it started.
mkdir -p "$work/config" "$work/data"
set +e
XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" QT_QPA_PLATFORM=offscreen \
  timeout 5 "$work/root/usr/bin/TavrinSDKTest" >"$work/console.log" 2>&1
status=$?
set -e
sample="$work/data/TavrinSDKTest/drive_c/test.txt"
if [ "$status" -eq 124 ] && [ "$(stat -c %s "$sample" 2>/dev/null)" = 68 ]; then
  pass "unpacked console starts and writes c:\\test.txt (68 bytes)"
else
  cat "$work/console.log"; fail "unpacked console: exit status $status, sample file: $(ls -l "$sample" 2>&1)"
fi

[ "$failures" -eq 0 ] || { echo "$failures check(s) failed"; exit 1; }
echo "all package checks passed"
