#!/usr/bin/env bash
# Installs the built project into a fresh prefix and checks what a user of the
# SDK and of the desktop gets: the files, the library's SONAME and exports, the
# console loading the installed library, a consumer program built through
# find_package and through pkg-config (a round trip), the tree still working
# once moved, and the desktop file and AppStream metainfo against their
# validators.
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
for f in bin/TavrinSDKTest bin/tavrin-age-keygen share/man/man1/tavrin-age-keygen.1.gz \
         bin/tavrin-age share/man/man1/tavrin-age.1.gz \
         bin/tavrin-age-inspect share/man/man1/tavrin-age-inspect.1.gz \
         "$libdir/libtavrin-engine.so.1.0.0" "$libdir/libtavrin-engine.so.1" "$libdir/libtavrin-engine.so" \
         "$libdir/libtavrin-age.so.1.0.0" "$libdir/libtavrin-age.so.1" "$libdir/libtavrin-age.so" \
         include/tavrin/encryption_engine.h include/tavrin/engine_status.h \
         include/tavrin/engine.h include/tavrin/status.h include/tavrin/age.h include/tavrin/age_cxx.h \
         include/tavrin/age_status.h \
         include/tavrin/engine_version.h include/tavrin/engine_export.h include/tavrin/kdf_limits.h \
         "$libdir/cmake/TavrinEngine/TavrinEngineConfig.cmake" \
         "$libdir/cmake/TavrinEngine/TavrinEngineConfigVersion.cmake" \
         "$libdir/cmake/TavrinEngine/TavrinEngineTargets.cmake" \
         "$libdir/pkgconfig/tavrin-engine.pc" \
         "$libdir/cmake/TavrinAge/TavrinAgeConfig.cmake" \
         "$libdir/cmake/TavrinAge/TavrinAgeConfigVersion.cmake" \
         "$libdir/cmake/TavrinAge/TavrinAgeTargets.cmake" \
         "$libdir/pkgconfig/tavrin-age.pc" \
         share/applications/invalid.tavrin.TavrinSDKTest.desktop \
         share/metainfo/invalid.tavrin.TavrinSDKTest.metainfo.xml \
         share/icons/hicolor/32x32/apps/TavrinSDKTest.png; do
  if [ -e "$prefix/$f" ]; then pass "installed $f"; else fail "missing $f"; fi
done

if bash "$(dirname "$0")/check_doc_links.sh" "$prefix/share/doc/tavrinsdktest"; then
  pass "the installed README's links hold"
else
  fail "the installed README's links"
fi

# Each library: its SONAME, and exactly the C functions of its own headers
# exported (the age library's: every public header but the engine's two).
headers="$prefix/include/tavrin"
engine_headers=("$headers/engine.h" "$headers/encryption_engine.h")
mapfile -t age_headers < <(find "$headers" -name '*.h' ! -name engine.h ! -name encryption_engine.h)
check_library() {  # check_library NAME HEADER...
  local name=$1 soname
  shift
  soname=$(readelf -d "$prefix/$libdir/lib$name.so.1.0.0" | sed -n 's/.*SONAME.*\[\(.*\)\]/\1/p')
  [ "$soname" = "lib$name.so.1" ] && pass "SONAME $soname" || fail "SONAME of lib$name is '$soname'"
  if bash "$(dirname "$0")/check_exports.sh" "$prefix/$libdir/lib$name.so.1.0.0" "$@"; then
    pass "lib$name exports its public API and nothing else"
  else
    fail "the exports of lib$name"
  fi
}
check_library tavrin-age "${age_headers[@]}"
# tavrin_engine_live_instances, a count for tests, left the headers and stays
# exported for the programs built against the 1.0 headers.
check_library tavrin-engine "${engine_headers[@]}" --kept tavrin_engine_live_instances
needed=$(readelf -d "$prefix/$libdir/libtavrin-engine.so.1.0.0" | grep -c '(NEEDED).*\[libtavrin-age\.so\.1\]' || true)
[ "$needed" = 1 ] && pass "libtavrin-engine needs libtavrin-age.so.1" ||
  fail "libtavrin-engine does not need libtavrin-age.so.1"
for tool in tavrin-age tavrin-age-keygen tavrin-age-inspect; do
  libs=$(readelf -d "$prefix/bin/$tool" | sed -n 's/.*(NEEDED).*\[\(libtavrin[^]]*\)\].*/\1/p' | xargs)
  [ "$libs" = libtavrin-age.so.1 ] && pass "$tool needs the age library alone" ||
    fail "$tool needs '$libs', not libtavrin-age.so.1 alone"
done

# The console loads the installed library, found through its RUNPATH alone.
runpath=$(readelf -d "$prefix/bin/TavrinSDKTest" | sed -n 's/.*RUNPATH.*\[\(.*\)\]/\1/p')
[ "$runpath" = "\$ORIGIN/../$libdir" ] && pass "console RUNPATH $runpath" ||
  fail "console RUNPATH is '$runpath'"
loaded=$(env -u LD_LIBRARY_PATH ldd "$prefix/bin/TavrinSDKTest" | awk '$1 == "libtavrin-engine.so.1" {print $3}')
[ "$(realpath -ms "$loaded")" = "$prefix/$libdir/libtavrin-engine.so.1" ] && pass "ldd: console loads $loaded" ||
  fail "ldd: console loads libtavrin-engine.so.1 from '$loaded'"

# Starts the installed console with fresh settings and drive C:. It stays at
# the start-up box, so the time limit (status 124) is the sign that it started.
start_console() {
  local exe=$1 home=$2 status
  mkdir -p "$home"
  set +e
  env -u LD_LIBRARY_PATH XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" \
    QT_QPA_PLATFORM=offscreen timeout 5 "$exe" >"$home/console.log" 2>&1
  status=$?
  set -e
  local sample="$home/data/TavrinSDKTest/drive_c/test.txt"
  if [ "$status" -eq 124 ] && [ "$(stat -c %s "$sample" 2>/dev/null)" = 68 ]; then
    pass "$exe starts and writes c:\\test.txt (68 bytes)"
  else
    cat "$home/console.log"; fail "$exe: exit status $status, sample file: $(ls -l "$sample" 2>&1)"
  fi
}
start_console "$prefix/bin/TavrinSDKTest" "$work/home-installed"

# tavrin-age, installed, finds the installed library through its RUNPATH
# alone and round-trips a file with a key of tavrin-age-keygen.
age_round_trip() {  # age_round_trip PREFIX
  local bin=$1/bin key="$work/age-key.txt" recipient
  rm -f "$key"
  env -u LD_LIBRARY_PATH "$bin/tavrin-age-keygen" -o "$key" 2>/dev/null
  recipient=$(sed -n 's/^# public key: //p' "$key")
  [ "$(echo "installed tool" | env -u LD_LIBRARY_PATH "$bin/tavrin-age" -a -r "$recipient" |
       env -u LD_LIBRARY_PATH "$bin/tavrin-age" -d -i "$key")" = "installed tool" ]
}
if age_round_trip "$prefix"; then pass "installed tavrin-age: a round trip"
else fail "installed tavrin-age: a round trip"; fi

icon="$prefix/share/icons/hicolor/32x32/apps/TavrinSDKTest.png"
if [ -e "$icon" ]; then
  geometry=$(identify -format '%w x %h' "$icon")
  [ "$geometry" = "32 x 32" ] && pass "icon is 32 x 32" || fail "icon is $geometry"
fi

# Nothing of the build tree may leak into what a consumer reads.
if grep -rlE "tavrin_engine_with_test_hooks|tavrin_ground|tavrin_console_runtime|$build" \
     "$prefix/$libdir/cmake" "$prefix/$libdir/pkgconfig" >"$work/leaks"; then
  fail "build-tree names in: $(cat "$work/leaks")"
else
  pass "no build-tree targets or paths in the CMake package or the pkg-config file"
fi

# pkg-config with the prefix alone on its search path: only the engine's own
# files are needed (no libsodium.pc), and the paths follow the file.
export PKG_CONFIG_LIBDIR="$prefix/$libdir/pkgconfig"
unset PKG_CONFIG_PATH
pc_check() {  # pc_check DESCRIPTION EXPECTED ACTUAL
  [ "$2" = "$3" ] && pass "pkg-config $1: $3" || fail "pkg-config $1 is '$3', not '$2'"
}
pc_paths() {  # the flags with each path made canonical
  local flag out=()
  for flag in $(pkg-config --cflags --libs "${1:-tavrin-engine}"); do
    case $flag in
      -I* | -L*) out+=("${flag:0:2}$(realpath -m "${flag:2}")") ;;
      *) out+=("$flag") ;;
    esac
  done
  echo "${out[*]}"
}
pc_check "--modversion" 1.0.0 "$(pkg-config --modversion tavrin-engine)"
pc_check "--print-requires-private" "" "$(pkg-config --print-requires-private tavrin-engine)"
pc_check "--print-requires" "tavrin-age = 1.0.0" "$(pkg-config --print-requires tavrin-engine)"
pc_check "--cflags --libs" "-I$prefix/include -L$prefix/$libdir -ltavrin-engine -ltavrin-age" "$(pc_paths)"
pc_check "tavrin-age --cflags --libs" "-I$prefix/include -L$prefix/$libdir -ltavrin-age" \
  "$(pc_paths tavrin-age)"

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
  run_consumer find_package-TavrinAge "$work/consumer-cmake/tavrin_age_consumer"
  libs=$(readelf -d "$work/consumer-cmake/tavrin_age_consumer" |
    sed -n 's/.*(NEEDED).*\[\(libtavrin[^]]*\)\].*/\1/p' | xargs)
  [ "$libs" = libtavrin-age.so.1 ] && pass "the age library's consumer needs $libs alone" ||
    fail "the age library's consumer needs '$libs'"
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

# Consumer 3: the same program built with the other libstdc++ string ABI. No
# C++ type crosses into the library, so it works as the first two do.
# shellcheck disable=SC2046
if c++ -std=c++20 -D_GLIBCXX_USE_CXX11_ABI=0 -o "$work/consumer-old-abi" "$consumer_src/main.cpp" \
     $(pkg-config --cflags --libs tavrin-engine) \
     -Wl,-rpath,"$(pkg-config --variable=libdir tavrin-engine)" >"$work/old-abi.log" 2>&1; then
  run_consumer old-string-ABI "$work/consumer-old-abi"
else
  cat "$work/old-abi.log"; fail "consumer with -D_GLIBCXX_USE_CXX11_ABI=0 does not build"
fi

# Consumer 4: a C program on the age library alone, with its pkg-config file.
# shellcheck disable=SC2046
if cc -std=c11 -Wall -Wextra -pedantic -Werror -o "$work/consumer-age-c" "$consumer_src/age_consumer.c" \
     $(pkg-config --cflags --libs tavrin-age) \
     -Wl,-rpath,"$(pkg-config --variable=libdir tavrin-age)" >"$work/age-c.log" 2>&1; then
  run_consumer tavrin-age.pc "$work/consumer-age-c"
else
  cat "$work/age-c.log"; fail "the age library's C consumer does not build through tavrin-age.pc"
fi

# Consumer 5: a C program, compiled as C, on the engine's C interface.
# shellcheck disable=SC2046
if cc -std=c11 -Wall -Wextra -pedantic -Werror -o "$work/consumer-c" "$consumer_src/c_consumer.c" \
     $(pkg-config --cflags --libs tavrin-engine) \
     -Wl,-rpath,"$(pkg-config --variable=libdir tavrin-engine)" >"$work/c.log" 2>&1; then
  run_consumer C "$work/consumer-c"
else
  cat "$work/c.log"; fail "the C consumer does not build as C"
fi

# The whole tree moved elsewhere: pkg-config and the console follow it.
moved="$work/moved"
mv "$prefix" "$moved"
PKG_CONFIG_LIBDIR="$moved/$libdir/pkgconfig" pc_check "--cflags --libs (moved)" \
  "-I$moved/include -L$moved/$libdir -ltavrin-engine -ltavrin-age" "$(PKG_CONFIG_LIBDIR="$moved/$libdir/pkgconfig" pc_paths)"
start_console "$moved/bin/TavrinSDKTest" "$work/home-moved"
mv "$moved" "$prefix"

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
