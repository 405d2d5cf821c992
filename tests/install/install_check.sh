#!/usr/bin/env bash
# Installs the built project into a fresh prefix and checks what a user of the
# SDK and of the desktop gets: the files, the library's SONAME, a consumer
# program built through find_package and through pkg-config (a round trip),
# and the desktop file and AppStream metainfo against their validators.
#   install_check.sh BUILD_DIR CONSUMER_SOURCE_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
consumer_src=$(cd "$2" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }

cmake --install "$build" --prefix "$prefix" >"$work/install.log" || {
  cat "$work/install.log"; echo "FAIL: cmake --install"; exit 1; }

libdir=$(sed -n 's/^libdir=\${prefix}\///p' "$(find "$prefix" -name tavrin-engine.pc)")
[ -n "$libdir" ] || { echo "FAIL: no tavrin-engine.pc with a prefix-relative libdir"; exit 1; }

# The installed files.
for f in bin/TavrinSDKTest \
         "$libdir/libtavrin-engine.so.1.00" "$libdir/libtavrin-engine.so.1" "$libdir/libtavrin-engine.so" \
         include/tavrin/encryption_engine.h include/tavrin/engine_status.h \
         "$libdir/cmake/TavrinEngine/TavrinEngineConfig.cmake" \
         "$libdir/cmake/TavrinEngine/TavrinEngineConfigVersion.cmake" \
         "$libdir/cmake/TavrinEngine/TavrinEngineTargets.cmake" \
         "$libdir/pkgconfig/tavrin-engine.pc" \
         share/applications/invalid.tavrin.TavrinSDKTest.desktop \
         share/metainfo/invalid.tavrin.TavrinSDKTest.metainfo.xml \
         share/icons/hicolor/32x32/apps/TavrinSDKTest.png; do
  if [ -e "$prefix/$f" ]; then pass "installed $f"; else fail "missing $f"; fi
done

soname=$(readelf -d "$prefix/$libdir/libtavrin-engine.so.1.00" | sed -n 's/.*SONAME.*\[\(.*\)\]/\1/p')
[ "$soname" = libtavrin-engine.so.1 ] && pass "SONAME $soname" || fail "SONAME is '$soname'"

icon="$prefix/share/icons/hicolor/32x32/apps/TavrinSDKTest.png"
if [ -e "$icon" ]; then
  geometry=$(identify -format '%w x %h' "$icon")
  [ "$geometry" = "32 x 32" ] && pass "icon is 32 x 32" || fail "icon is $geometry"
fi

# Nothing of the build tree may leak into what a consumer reads.
if grep -rlE "tavrin_engine_core|tavrin_platform|$build" \
     "$prefix/$libdir/cmake" "$prefix/$libdir/pkgconfig" >"$work/leaks"; then
  fail "build-tree names in: $(cat "$work/leaks")"
else
  pass "no build-tree targets or paths in the CMake package or the pkg-config file"
fi

export PKG_CONFIG_PATH="$prefix/$libdir/pkgconfig"
requires=$(pkg-config --print-requires-private tavrin-engine)
[ "$requires" = libsodium ] && pass "Requires.private: $requires" || fail "Requires.private is '$requires'"
[ "$(pkg-config --modversion tavrin-engine)" = 1.00 ] && pass "pkg-config version 1.00" ||
  fail "pkg-config version $(pkg-config --modversion tavrin-engine)"

mkdir -p "$work/drive_c"
run_consumer() {
  local how=$1 exe=$2
  if "$exe" "$work/drive_c" >"$work/$how.out" 2>&1; then
    pass "consumer through $how: round trip"
  else
    fail "consumer through $how"
  fi
  sed 's/^/    /' "$work/$how.out"
}

# Consumer 1: find_package(TavrinEngine).
if cmake -S "$consumer_src" -B "$work/consumer-cmake" -DCMAKE_PREFIX_PATH="$prefix" \
     -DCMAKE_BUILD_TYPE=Release >"$work/cmake.log" 2>&1 &&
   cmake --build "$work/consumer-cmake" >>"$work/cmake.log" 2>&1; then
  run_consumer find_package "$work/consumer-cmake/tavrin_consumer"
else
  cat "$work/cmake.log"; fail "consumer through find_package does not build"
fi

# Consumer 2: the compiler alone with pkg-config's flags.
# shellcheck disable=SC2046
if c++ -std=c++20 -o "$work/consumer-pc" "$consumer_src/main.cpp" \
     $(pkg-config --cflags --libs tavrin-engine) \
     -Wl,-rpath,"$(pkg-config --variable=libdir tavrin-engine)" >"$work/pc.log" 2>&1; then
  run_consumer pkg-config "$work/consumer-pc"
else
  cat "$work/pc.log"; fail "consumer through pkg-config does not build"
fi

# Desktop integration validators.
if desktop-file-validate "$prefix/share/applications/invalid.tavrin.TavrinSDKTest.desktop"; then
  pass "desktop-file-validate"
else
  fail "desktop-file-validate"
fi
if appstreamcli validate --no-net "$prefix/share/metainfo/invalid.tavrin.TavrinSDKTest.metainfo.xml"; then
  pass "appstreamcli validate"
else
  fail "appstreamcli validate"
fi

[ "$failures" -eq 0 ] || { echo "$failures check(s) failed"; exit 1; }
echo "all install checks passed"
