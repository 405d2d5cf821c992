#!/usr/bin/env bash
# Builds the three Debian packages with CPack into a temporary folder and
# checks them as a packager would, without touching the system:
#   - lintian on each package: no error and no warning;
#   - control fields: names, version, dependencies, the library's shlibs file
#     and ldconfig trigger, and no maintainer scripts;
#   - contents: every file in the package it belongs to, the multiarch
#     library folder, /usr/share/doc/<package>, the icons at each size, and
#     the hardening of both binaries;
#   - the dependencies resolve against the system's packages (apt-get -s);
#   - installed with dpkg into a scratch root (as root; otherwise unpacked
#     there after a check that no file is in two packages), the console
#     started from it, and the consumer program built against the library and
#     -dev packages alone, through CMake and pkg-config, and run.
#   deb_check.sh BUILD_DIR CONSUMER_SOURCE_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
consumer_src=$(cd "$2" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }
check() { local what=$1; shift; if "$@"; then pass "$what"; else fail "$what"; fi; }

version=1.00
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
arch=$(dpkg-architecture -qDEB_HOST_ARCH)
libdir=usr/lib/$multiarch
lib=libtavrin-engine1 dev=libtavrin-engine-dev console=tavrinsdktest
app=invalid.tavrin.TavrinSDKTest

(cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out") >"$work/cpack.log" 2>&1 || {
  cat "$work/cpack.log"; echo "FAIL: cpack -G DEB"; exit 1; }
deb() { echo "$work/out/${1}_${version}_${arch}.deb"; }
for p in $lib $dev $console; do
  [ -f "$(deb $p)" ] || { cat "$work/cpack.log"; ls "$work/out"; echo "FAIL: no package $p"; exit 1; }
done
pass "built $lib, $dev and $console"

# --- lintian -------------------------------------------------------------------
for p in $lib $dev $console; do
  if lintian --fail-on error,warning "$(deb $p)" >"$work/lintian-$p.log" 2>&1; then
    pass "lintian: no error or warning in $p"
  else
    sed 's/^/    /' "$work/lintian-$p.log"; fail "lintian on $p"
  fi
done

# --- control fields --------------------------------------------------------------
field() { dpkg-deb -f "$(deb "$1")" "$2"; }
has_dep() { grep -qE "(^|, )$2( |,|$)" <<<"$(field "$1" Depends)"; }
for p in $lib $dev $console; do
  [ "$(field $p Version)" = $version ] && pass "$p version $version" || fail "$p version $(field $p Version)"
  echo "    $p Depends: $(field $p Depends)"
done
for dep in libsodium23 libssl3 libc6; do check "$lib depends on $dep" has_dep $lib $dep; done
check "$dev depends on $lib (= $version)" has_dep $dev "$lib \\(= $version\\)"
for dep in "$lib \\(= $version\\)" libqt6widgets6 libqt6gui6 libqt6core6 qt6-qpa-plugins fonts-dejavu-extra; do
  check "$console depends on ${dep//\\/}" has_dep $console "$dep"
done

for p in $lib $dev $console; do dpkg-deb -e "$(deb $p)" "$work/control-$p"; done
check "$lib shlibs: libtavrin-engine 1 $lib (>= $version)" \
  grep -qx "libtavrin-engine 1 $lib (>= $version)" "$work/control-$lib/shlibs"
check "$lib activates the ldconfig trigger" grep -qx 'activate-noawait ldconfig' "$work/control-$lib/triggers"
scripts=$(cd "$work" && ls control-*/{preinst,postinst,prerm,postrm} 2>/dev/null || true)
[ -z "$scripts" ] && pass "no maintainer scripts" || fail "maintainer scripts: $scripts"

# --- contents --------------------------------------------------------------------
# Files and links (folders left out), without the leading "./".
list() { dpkg-deb -c "$(deb "$1")" | awk '$1 !~ /^d/ {print $6}' | sed 's|^\./||' | sort; }
for p in $lib $dev $console; do list $p >"$work/files-$p"; done
holds() { grep -qx "$2" "$work/files-$1"; }
expect=(
  "$lib $libdir/libtavrin-engine.so.1.00" "$lib $libdir/libtavrin-engine.so.1"
  "$dev $libdir/libtavrin-engine.so" "$dev usr/include/tavrin/encryption_engine.h"
  "$dev usr/include/tavrin/engine_status.h" "$dev usr/include/tavrin/engine_version.h"
  "$dev $libdir/cmake/TavrinEngine/TavrinEngineConfig.cmake"
  "$dev $libdir/pkgconfig/tavrin-engine.pc"
  "$console usr/bin/TavrinSDKTest" "$console usr/share/man/man1/TavrinSDKTest.1.gz"
  "$console usr/bin/tavrin-age-keygen" "$console usr/share/man/man1/tavrin-age-keygen.1.gz"
  "$console usr/share/applications/$app.desktop" "$console usr/share/metainfo/$app.metainfo.xml"
  "$console usr/share/icons/hicolor/scalable/apps/TavrinSDKTest.svg"
)
for size in 16 32 48 64 128 256; do
  expect+=("$console usr/share/icons/hicolor/${size}x${size}/apps/TavrinSDKTest.png")
done
for p in $lib $dev $console; do
  expect+=("$p usr/share/doc/$p/copyright" "$p usr/share/doc/$p/changelog.gz")
done
for entry in "${expect[@]}"; do
  read -r p f <<<"$entry"
  check "$p holds /$f" holds "$p" "$f"
done
# The library package holds the library alone; the others none of it.
others=$(grep -vE "^($libdir/libtavrin-engine\.so\.1(\.00)?|usr/share/doc/$lib/(copyright|changelog\.gz))$" \
  "$work/files-$lib" || true)
[ -z "$others" ] && pass "$lib holds nothing but the library" || fail "$lib also holds: $others"
check "no library file outside $lib" bash -c "! grep -qh 'libtavrin-engine\.so\.1' '$work/files-$dev' '$work/files-$console'"
overlap=$(sort "$work"/files-* | uniq -d)
[ -z "$overlap" ] && pass "no file in two packages" || fail "in two packages: $overlap"

for p in $lib $dev $console; do dpkg-deb -x "$(deb $p)" "$work/unpacked"; done
grep -q "^License: ISC$" "$work/unpacked/usr/share/doc/$lib/copyright" &&
  grep -qE "^Copyright: [0-9]{4} [^ ]" "$work/unpacked/usr/share/doc/$lib/copyright" &&
  grep -q "^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/$" \
    "$work/unpacked/usr/share/doc/$lib/copyright" &&
  pass "copyright is machine-readable and names a holder and ISC" || fail "copyright: $(head -c 300 "$work/unpacked/usr/share/doc/$lib/copyright")"
for size in 16 32 48 64 128 256; do
  icon="$work/unpacked/usr/share/icons/hicolor/${size}x${size}/apps/TavrinSDKTest.png"
  [ "$(identify -format '%w x %h' "$icon" 2>/dev/null)" = "$size x $size" ] &&
    pass "icon ${size}x${size} is $size x $size" || fail "icon ${size}x${size}: $(identify "$icon" 2>&1)"
done
grep -qx "StartupWMClass=TavrinSDKTest" "$work/unpacked/usr/share/applications/$app.desktop" &&
  pass "desktop file has StartupWMClass=TavrinSDKTest" || fail "desktop file has no StartupWMClass=TavrinSDKTest"
check "metainfo names the ISC licence" grep -q "<project_license>ISC</project_license>" \
  "$work/unpacked/usr/share/metainfo/$app.metainfo.xml"

# Hardening: RELRO, BIND_NOW and the stack protector in all three, PIE in the programs.
hardened() {
  local elf=$1 headers dynamic symbols
  headers=$(readelf -lW "$elf") dynamic=$(readelf -dW "$elf") symbols=$(nm -D "$elf")
  grep -q GNU_RELRO <<<"$headers" && grep -q BIND_NOW <<<"$dynamic" &&
    grep -q ' U __stack_chk_fail' <<<"$symbols"
}
check "$lib: RELRO, BIND_NOW, stack protector" hardened "$work/unpacked/$libdir/libtavrin-engine.so.1.00"
console_bin="$work/unpacked/usr/bin/TavrinSDKTest"
check "$console: RELRO, BIND_NOW, stack protector" hardened "$console_bin"
check "$console: position-independent executable" grep -q 'FLAGS_1.*PIE' <<<"$(readelf -dW "$console_bin")"
keygen_bin="$work/unpacked/usr/bin/tavrin-age-keygen"
check "tavrin-age-keygen: RELRO, BIND_NOW, stack protector" hardened "$keygen_bin"
check "tavrin-age-keygen: position-independent executable" grep -q 'FLAGS_1.*PIE' <<<"$(readelf -dW "$keygen_bin")"

# --- dependencies against the system's packages ------------------------------------
if apt-get -s -qq install "$(deb $lib)" "$(deb $dev)" "$(deb $console)" >"$work/apt.log" 2>&1; then
  pass "apt-get -s: every dependency resolves"
else
  sed 's/^/    /' "$work/apt.log"; fail "apt-get -s install"
fi

# --- a scratch root ------------------------------------------------------------
root="$work/root"
if [ "$(id -u)" -eq 0 ]; then
  mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/triggers"
  touch "$root/var/lib/dpkg/status" "$root/var/lib/dpkg/available"
  if dpkg --root="$root" --force-depends --no-triggers -i "$(deb $lib)" "$(deb $dev)" "$(deb $console)" \
       >"$work/dpkg.log" 2>&1; then
    pass "dpkg installs the three packages into a scratch root"
  else
    sed 's/^/    /' "$work/dpkg.log"; fail "dpkg -i into a scratch root"
  fi
else
  echo "    not root: the packages are unpacked into the scratch root instead"
  for p in $lib $dev $console; do dpkg-deb -x "$(deb $p)" "$root"; done
fi

# The console from the scratch root, with fresh settings and drive C:. It stays
# at the start-up box, so the time limit (status 124) is the sign it started.
mkdir -p "$work/config" "$work/data"
set +e
LD_LIBRARY_PATH="$root/$libdir" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" \
  QT_QPA_PLATFORM=offscreen timeout 5 "$root/usr/bin/TavrinSDKTest" >"$work/console.log" 2>&1
status=$?
set -e
sample="$work/data/TavrinSDKTest/drive_c/test.txt"
if [ "$status" -eq 124 ] && [ "$(stat -c %s "$sample" 2>/dev/null)" = 68 ]; then
  pass "installed console starts and writes c:\\test.txt (68 bytes)"
else
  cat "$work/console.log"; fail "installed console: exit status $status, sample file: $(ls -l "$sample" 2>&1)"
fi

# --- the consumer against the library and -dev packages alone ---------------------
sdk="$work/sdk"
for p in $lib $dev; do dpkg-deb -x "$(deb $p)" "$sdk"; done
mkdir -p "$work/drive_c"
run_consumer() {
  local how=$1 exe=$2 resolved
  resolved=$(LD_LIBRARY_PATH="$sdk/$libdir" ldd "$exe" | awk '/libtavrin-engine/ {print $3}')
  if [ "$resolved" != "$sdk/$libdir/libtavrin-engine.so.1" ]; then
    fail "consumer through $how links '$resolved', not the packaged library"
  elif LD_LIBRARY_PATH="$sdk/$libdir" "$exe" "$work/drive_c" >"$work/$how.out" 2>&1; then
    pass "consumer through $how, built against $dev alone: round trip"
  else
    sed 's/^/    /' "$work/$how.out"; fail "consumer through $how"
  fi
}
if cmake -S "$consumer_src" -B "$work/consumer-cmake" -DCMAKE_PREFIX_PATH="$sdk/usr" \
     -DCMAKE_BUILD_TYPE=Release >"$work/consumer.log" 2>&1 &&
   cmake --build "$work/consumer-cmake" >>"$work/consumer.log" 2>&1; then
  run_consumer find_package "$work/consumer-cmake/tavrin_consumer"
else
  cat "$work/consumer.log"; fail "consumer through find_package does not build against $dev"
fi
# The .pc file finds its tree from its own place. A module it required would
# need its -dev package among the dependencies; it requires none.
export PKG_CONFIG_PATH="$sdk/$libdir/pkgconfig"
requires=$(pkg-config --print-requires --print-requires-private tavrin-engine)
[ -z "$requires" ] && pass "tavrin-engine.pc requires no other module" || fail "tavrin-engine.pc requires: $requires"
# shellcheck disable=SC2046
if c++ -std=c++20 -o "$work/consumer-pc" "$consumer_src/main.cpp" \
     $(pkg-config --cflags --libs tavrin-engine) >"$work/pc.log" 2>&1; then
  run_consumer pkg-config "$work/consumer-pc"
else
  cat "$work/pc.log"; fail "consumer through pkg-config does not build against $dev"
fi

[ "$failures" -eq 0 ] || { echo "$failures check(s) failed"; exit 1; }
echo "all package checks passed"
