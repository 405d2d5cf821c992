#!/usr/bin/env bash
# Builds the Debian packages from the source package (debian/) as Debian does,
# twice, and checks them as a packager would, without touching the system:
#   - dpkg-buildpackage -us -uc in a copy of the tree (nocheck: the tests run
#     elsewhere), then again in another folder, later, under another time
#     zone, locale and umask, with every source file a day newer: each .deb
#     of the second build must be byte for byte the first;
#   - lintian on the source and every binary package, --pedantic: no tag;
#     the packages: the age library and the engine, each with its -dev, the
#     console, the tools;
#   - control fields: names, version, Multi-Arch, dependencies, the library's
#     symbols and shlibs files and ldconfig trigger, no maintainer scripts;
#     the symbols file fails dpkg-gensymbols -c4 once a symbol is missing;
#   - the README's table of the packages, checked against them;
#   - contents: every file in the package it belongs to, the multiarch
#     library folder, /usr/share/doc/<package> with the README and what its
#     links name, the icons at each size, and hardening-check on both
#     binaries (with the compiler flags read back from their debug symbols);
#     tavrin-age-keygen from the scratch root makes a key;
#   - the dependencies resolve against the system's packages (apt-get -s);
#   - installed with dpkg into a scratch root (as root; otherwise unpacked
#     there), the console started from it, and the consumer program built
#     against the library and -dev packages alone, through CMake and
#     pkg-config, and run; purged, they leave nothing in the scratch root.
#   deb_check.sh SOURCE_DIR CONSUMER_SOURCE_DIR
set -euo pipefail
source_dir=$(cd "$1" && pwd)
consumer_src=$(cd "$2" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }
check() { local what=$1; shift; if "$@"; then pass "$what"; else fail "$what"; fi; }

version=$(dpkg-parsechangelog -l "$source_dir/debian/changelog" -S Version)
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
arch=$(dpkg-architecture -qDEB_HOST_ARCH)
libdir=usr/lib/$multiarch
agelib=libtavrin-age1 agedev=libtavrin-age-dev
lib=libtavrin-engine1 dev=libtavrin-engine-dev console=tavrinsdktest tools=tavrin-age
packages=($agelib $agedev $lib $dev $console $tools)
app=invalid.tavrin.TavrinSDKTest
jobs=${TAVRIN_DEB_JOBS:-$(nproc)}

# --- two builds ------------------------------------------------------------------
# The tree as git sees it (tracked files and new ones not ignored), or all of
# it outside git, without build folders.
copy_tree() {
  local to=$1
  mkdir -p "$to"
  if git -C "$source_dir" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    (cd "$source_dir" && git ls-files -z --cached --others --exclude-standard |
      while IFS= read -r -d '' f; do [ -e "$f" ] && printf '%s\0' "$f"; done |
      xargs -0 cp -P --parents -t "$to")
  else
    (cd "$source_dir" && find . -mindepth 1 -maxdepth 1 ! -name 'build*' ! -name 'obj-*' \
      -exec cp -a -t "$to" {} +)
  fi
}
# build NAME FOLDER ENV...: the packages in FOLDER/.. ; the log in $work/NAME.log.
build() {
  local name=$1 tree=$2; shift 2
  if (cd "$tree" && env -u MAKEFLAGS -u MFLAGS -u MAKELEVEL -u DEB_BUILD_PROFILES \
        DEB_BUILD_OPTIONS="nocheck parallel=$jobs" "$@" dpkg-buildpackage -us -uc) \
       >"$work/$name.log" 2>&1; then
    pass "dpkg-buildpackage -us -uc ($name build)"
  else
    tail -60 "$work/$name.log"; echo "FAIL: dpkg-buildpackage ($name build)"; exit 1
  fi
}
first="$work/first/tavrinsdktest-$version"
second="$work/second/a-folder-with-a-much-longer-name/tavrinsdktest"
copy_tree "$first"
build first "$first" TZ=UTC LC_ALL=C.UTF-8
out=$(dirname "$first")
deb() { echo "$out/${1}_${version}_${arch}.deb"; }
for p in "${packages[@]}"; do
  [ -f "$(deb $p)" ] || { ls "$out"; echo "FAIL: no package $p"; exit 1; }
done
pass "built ${packages[*]}"

# Later, elsewhere, with every file of the tree a day newer than the first's
# (as in a later checkout) and the modes of a looser umask.
(umask 0002 && copy_tree "$second" && find "$second" -exec touch -h -d tomorrow {} + &&
  build second "$second" TZ=Pacific/Kiritimati LC_ALL=C)
for first_deb in "$out"/*.deb; do
  other="$(dirname "$second")/$(basename "$first_deb")"
  if cmp -s "$first_deb" "$other"; then
    pass "reproducible: $(basename "$first_deb") is the same in both builds"
  else
    fail "not reproducible: $(basename "$first_deb") differs between the builds"
    if command -v diffoscope >/dev/null; then
      diffoscope --text - "$first_deb" "$other" | head -80 | sed 's/^/    /' || true
    else
      diff <(dpkg-deb -c "$first_deb") <(dpkg-deb -c "$other") | head -20 | sed 's/^/    /' || true
    fi
  fi
done

# --- lintian -------------------------------------------------------------------
changes=$(ls "$out"/*.changes)
if lintian --pedantic --display-info --fail-on error,warning,info,pedantic "$changes" \
     >"$work/lintian.log" 2>&1 && ! grep -qE '^[EWIP]: ' "$work/lintian.log"; then
  pass "lintian --pedantic: no tag on the source or any package"
else
  sed 's/^/    /' "$work/lintian.log"; fail "lintian on the source and the packages"
fi

# --- control fields --------------------------------------------------------------
field() { dpkg-deb -f "$(deb "$1")" "$2"; }
has_dep() { grep -qE "(^|, )$2( |,|$)" <<<"$(field "$1" Depends)"; }
for p in "${packages[@]}"; do
  [ "$(field $p Version)" = "$version" ] && pass "$p version $version" || fail "$p version $(field $p Version)"
  echo "    $p Depends: $(field $p Depends)"
done
for entry in "$agelib same" "$agedev same" "$lib same" "$dev same" "$console foreign" "$tools foreign"; do
  read -r p want <<<"$entry"
  [ "$(field "$p" Multi-Arch)" = "$want" ] && pass "$p Multi-Arch: $want" ||
    fail "$p Multi-Arch: '$(field "$p" Multi-Arch)', not $want"
done
for dep in libsodium23 libssl3 libc6; do check "$agelib depends on $dep" has_dep $agelib $dep; done
check "$agedev depends on $agelib (= $version)" has_dep $agedev "$agelib \\(= $version\\)"
check "$lib depends on $agelib (>= $version)" has_dep $lib "$agelib \\(>= $version\\)"
check "$dev depends on $lib (= $version)" has_dep $dev "$lib \\(= $version\\)"
check "$dev depends on $agedev (= $version)" has_dep $dev "$agedev \\(= $version\\)"
check "$tools depends on $agelib (>= $version)" has_dep $tools "$agelib \\(>= $version\\)"
check "$tools does not depend on $lib" bash -c "! grep -q '$lib' <<<'$(field $tools Depends)'"
for dep in "$lib \\(= $version\\)" libqt6widgets6 libqt6gui6 libqt6core6 qt6-qpa-plugins fonts-dejavu-extra; do
  check "$console depends on ${dep//\\/}" has_dep $console "$dep"
done

for p in "${packages[@]}"; do dpkg-deb -e "$(deb $p)" "$work/control-$p"; done
for entry in "$agelib $agedev tavrin-age" "$lib $dev tavrin-engine"; do
  read -r p d name <<<"$entry"
  check "$p shlibs: lib$name 1 $p (>= $version)" \
    grep -qx "lib$name 1 $p (>= $version)" "$work/control-$p/shlibs"
  check "$p symbols: for lib$name.so.1, with its Build-Depends-Package" \
    bash -c "head -1 '$work/control-$p/symbols' | grep -qx 'lib$name.so.1 $p #MINVER#' &&
             grep -qx '\\* Build-Depends-Package: $d' '$work/control-$p/symbols'"
  check "$p activates the ldconfig trigger" grep -qx 'activate-noawait ldconfig' "$work/control-$p/triggers"
done
scripts=$(cd "$work" && ls control-*/{preinst,postinst,prerm,postrm} 2>/dev/null || true)
[ -z "$scripts" ] && pass "no maintainer scripts" || fail "maintainer scripts: $scripts"

# The build ran dpkg-gensymbols -c4 on the library; here it must also fail on
# a symbols file that lacks one of the exports, as it would once an export
# is removed or changed.
gensymbols() {  # gensymbols PACKAGE SYMBOLS_FILE
  (cd "$first" && dpkg-gensymbols -p"$1" -P"debian/$1" -v"$version" -c4 -I"$2" -O"$work/gen.symbols") \
    >"$work/gensymbols.log" 2>&1
}
for entry in "$agelib tavrin_age_encrypt_file" "$lib tavrin_engine_configure"; do
  read -r p symbol <<<"$entry"
  [ -d "$first/debian/$p" ] || fail "no package tree $first/debian/$p"
  symbols="$first/debian/$p.symbols"
  if gensymbols "$p" "$symbols"; then pass "dpkg-gensymbols -c4: the symbols file of $p matches the library"
  else sed 's/^/    /' "$work/gensymbols.log"; fail "dpkg-gensymbols -c4 on the symbols file of $p"; fi
  grep -v "$symbol@" "$symbols" >"$work/short.symbols"
  if ! gensymbols "$p" "$work/short.symbols" && grep -q "$symbol" "$work/gensymbols.log"; then
    pass "dpkg-gensymbols -c4 fails on a symbols file of $p without $symbol"
  else
    sed 's/^/    /' "$work/gensymbols.log"; fail "dpkg-gensymbols -c4 took a symbols file of $p that lacks an export"
  fi
done

# --- contents --------------------------------------------------------------------
# Files and links (folders left out), without the leading "./".
list() { dpkg-deb -c "$(deb "$1")" | awk '$1 !~ /^d/ {print $6}' | sed 's|^\./||' | sort; }
for p in "${packages[@]}"; do list $p >"$work/files-$p"; done
holds() { grep -qx "$2" "$work/files-$1"; }
doc=usr/share/doc/$console
expect=(
  "$agelib $libdir/libtavrin-age.so.1.0.0" "$agelib $libdir/libtavrin-age.so.1"
  "$agedev $libdir/libtavrin-age.so" "$agedev usr/include/tavrin/age.h"
  "$agedev usr/include/tavrin/age_cxx.h" "$agedev usr/include/tavrin/age_status.h"
  "$agedev usr/include/tavrin/status.h"
  "$agedev usr/include/tavrin/engine_status.h" "$agedev usr/include/tavrin/engine_version.h"
  "$agedev $libdir/cmake/TavrinAge/TavrinAgeConfig.cmake"
  "$agedev $libdir/pkgconfig/tavrin-age.pc"
  "$lib $libdir/libtavrin-engine.so.1.0.0" "$lib $libdir/libtavrin-engine.so.1"
  "$dev $libdir/libtavrin-engine.so" "$dev usr/include/tavrin/encryption_engine.h"
  "$dev usr/include/tavrin/engine.h"
  "$dev $libdir/cmake/TavrinEngine/TavrinEngineConfig.cmake"
  "$dev $libdir/pkgconfig/tavrin-engine.pc"
  "$console usr/bin/TavrinSDKTest" "$console usr/share/man/man1/TavrinSDKTest.1.gz"
  "$console usr/share/applications/$app.desktop" "$console usr/share/metainfo/$app.metainfo.xml"
  "$console usr/share/icons/hicolor/scalable/apps/TavrinSDKTest.svg"
  "$console $doc/README.md" "$console $doc/docs/errors.md" "$console $doc/LICENSE"
  "$tools usr/bin/tavrin-age-keygen" "$tools usr/share/man/man1/tavrin-age-keygen.1.gz"
  "$tools usr/bin/tavrin-age" "$tools usr/share/man/man1/tavrin-age.1.gz"
  "$tools usr/bin/tavrin-age-inspect" "$tools usr/share/man/man1/tavrin-age-inspect.1.gz"
)
for size in 16 32 48 64 128 256; do
  expect+=("$console usr/share/icons/hicolor/${size}x${size}/apps/TavrinSDKTest.png")
done
for p in "${packages[@]}"; do
  expect+=("$p usr/share/doc/$p/copyright" "$p usr/share/doc/$p/changelog.gz")
done
for entry in "${expect[@]}"; do
  read -r p f <<<"$entry"
  check "$p holds /$f" holds "$p" "$f"
done
# Each library package holds its library alone (and the engine's its lintian
# override); the others none of it.
for entry in "$agelib tavrin-age" "$lib tavrin-engine"; do
  read -r p name <<<"$entry"
  others=$(grep -vE "^($libdir/lib$name\.so\.1(\.0\.0)?|usr/share/doc/$p/(copyright|changelog\.gz)|usr/share/lintian/overrides/$lib)$" \
    "$work/files-$p" || true)
  [ -z "$others" ] && pass "$p holds nothing but the library" || fail "$p also holds: $others"
done
check "no library file outside $agelib and $lib" bash -c "! grep -qh 'libtavrin-[a-z]*\.so\.1' '$work/files-$agedev' '$work/files-$dev' '$work/files-$console' '$work/files-$tools'"
overlap=$(sort "$work"/files-* | uniq -d)
[ -z "$overlap" ] && pass "no file in two packages" || fail "in two packages: $overlap"

if bash "$(dirname "$0")/check_package_table.sh" "$source_dir/README.md" "$out" "$version" "$arch" \
     >"$work/table.log"; then
  pass "the README's package table: $(grep -c '^ok:' "$work/table.log") checks against the packages"
else
  grep -v '^ok:' "$work/table.log" | sed 's/^/    /'; fail "the README's package table"
fi

unpacked="$work/unpacked"
for p in "${packages[@]}"; do dpkg-deb -x "$(deb $p)" "$unpacked"; done
# The copyright file carries LICENSE's holder and text.
copyright="$unpacked/usr/share/doc/$lib/copyright"
license_text=$(sed -n '/^Permission/,$p' "$source_dir/LICENSE")
copyright_text=$(sed -n '/^License: ISC$/,$p' "$copyright" | sed -n '/^ Permission/,$p' |
  sed -e 's/^ //' -e 's/^\.$//')
holder=$(sed -n 's/^Copyright (c) //p' "$source_dir/LICENSE")
grep -q "^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/$" "$copyright" &&
  grep -qx "Copyright: $holder" "$copyright" && [ "$copyright_text" = "$license_text" ] &&
  pass "copyright is machine-readable, with LICENSE's holder and text" ||
  fail "copyright does not match LICENSE: $(head -c 400 "$copyright")"
if bash "$(dirname "$0")/check_doc_links.sh" "$unpacked/$doc" >"$work/links.log"; then
  pass "$(sed 's/^ok: //' "$work/links.log")"
else
  sed 's/^/    /' "$work/links.log"; fail "links of the shipped README"
fi
for size in 16 32 48 64 128 256; do
  icon="$unpacked/usr/share/icons/hicolor/${size}x${size}/apps/TavrinSDKTest.png"
  [ "$(identify -format '%w x %h' "$icon" 2>/dev/null)" = "$size x $size" ] &&
    pass "icon ${size}x${size} is $size x $size" || fail "icon ${size}x${size}: $(identify "$icon" 2>&1)"
done
grep -qx "StartupWMClass=TavrinSDKTest" "$unpacked/usr/share/applications/$app.desktop" &&
  pass "desktop file has StartupWMClass=TavrinSDKTest" || fail "desktop file has no StartupWMClass=TavrinSDKTest"
check "metainfo names the ISC licence" grep -q "<project_license>ISC</project_license>" \
  "$unpacked/usr/share/metainfo/$app.metainfo.xml"
# What the metainfo says its package provides, that package holds.
metainfo="$unpacked/usr/share/metainfo/$app.metainfo.xml"
while read -r kind name; do
  case $kind in
    binary) where=usr/bin/$name ;;
    library) where=$libdir/$name ;;
    *) where=$kind/$name ;;
  esac
  check "metainfo provides the $kind $name, which $console holds" holds $console "$where"
done < <(sed -n 's:.*<\(binary\|library\|mediatype\|id\)>\(.*\)</.*>.*:\1 \2:p' \
  <(sed -n '/<provides>/,/<\/provides>/p' "$metainfo"))

# Hardening: hardening-check on the library and every program must pass, and
# every unit of ours was compiled with the stack clash and control-flow
# protection (the debug symbols keep the compiler's flags).
binaries=("$unpacked/$libdir/libtavrin-age.so.1.0.0" "$unpacked/$libdir/libtavrin-engine.so.1.0.0"
  "$unpacked/usr/bin/TavrinSDKTest"
  "$unpacked/usr/bin/tavrin-age-keygen" "$unpacked/usr/bin/tavrin-age")
# The engine's library was compiled with fortification like the rest, but
# no call of its own has a size the compiler knows, so no checked function
# is there to find (debian/libtavrin-engine1.lintian-overrides): it is checked
# for everything else.
if hardening-check "${binaries[@]:0:1}" "${binaries[@]:2}" >"$work/hardening.log" 2>&1 &&
   hardening-check --nofortify "${binaries[1]}" >>"$work/hardening.log" 2>&1; then
  pass "hardening-check passes on the libraries and the programs (the engine's without fortify functions)"
  sed 's/^/    /' "$work/hardening.log"
else
  sed 's/^/    /' "$work/hardening.log"; fail "hardening-check"
fi
# Debian's dynamic linker finds the library where ldconfig put it: nothing
# packaged carries a RUNPATH or RPATH.
with_runpath=$(for b in "${binaries[@]}"; do
  readelf -d "$b" | grep -qE '\((RUNPATH|RPATH)\)' && echo "${b#"$unpacked"}"; done || true)
[ -z "$with_runpath" ] && pass "no RUNPATH or RPATH in the library and the programs" ||
  fail "RUNPATH or RPATH in: $with_runpath"
for p in $agelib $lib $console $tools; do dpkg-deb -x "$out/$p-dbgsym_${version}_${arch}.deb" "$work/dbgsym"; done
readelf --debug-dump=info "$work"/dbgsym/usr/lib/debug/.build-id/*/*.debug 2>/dev/null |
  sed -n 's/.*DW_AT_producer.*: \(GNU C.*\)/\1/p' | sort -u >"$work/producers"
case $arch in amd64 | i386) flags=(-fstack-clash-protection -fcf-protection) ;; *) flags=(-fstack-clash-protection) ;; esac
for flag in "${flags[@]}"; do
  missing=$(grep -cv -e "$flag" "$work/producers" || true)
  [ -s "$work/producers" ] && [ "$missing" -eq 0 ] && pass "every compile unit was built with $flag" ||
    fail "$missing of $(wc -l <"$work/producers") compile units lack $flag"
done

# --- dependencies against the system's packages ------------------------------------
if apt-get -s -qq install "$(deb $agelib)" "$(deb $agedev)" "$(deb $lib)" "$(deb $dev)" "$(deb $console)" \
     "$(deb $tools)" >"$work/apt.log" 2>&1; then
  pass "apt-get -s: every dependency resolves"
else
  sed 's/^/    /' "$work/apt.log"; fail "apt-get -s install"
fi

# --- a scratch root ------------------------------------------------------------
root="$work/root"
if [ "$(id -u)" -eq 0 ]; then
  mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/triggers"
  touch "$root/var/lib/dpkg/status" "$root/var/lib/dpkg/available"
  if dpkg --root="$root" --force-depends --no-triggers -i "$(deb $agelib)" "$(deb $agedev)" "$(deb $lib)" \
       "$(deb $dev)" "$(deb $console)" "$(deb $tools)" >"$work/dpkg.log" 2>&1; then
    pass "dpkg installs the packages into a scratch root"
  else
    sed 's/^/    /' "$work/dpkg.log"; fail "dpkg -i into a scratch root"
  fi
else
  echo "    not root: the packages are unpacked into the scratch root instead"
  for p in "${packages[@]}"; do dpkg-deb -x "$(deb $p)" "$root"; done
fi

# The console from the scratch root, with fresh settings and drive C:, given
# arguments it does not read. It stays at the start-up box, so the time limit
# (status 124) is the sign it started.
mkdir -p "$work/config" "$work/data"
set +e
LD_LIBRARY_PATH="$root/$libdir" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" \
  QT_QPA_PLATFORM=offscreen timeout 5 "$root/usr/bin/TavrinSDKTest" --version --bogus \
  >"$work/console.log" 2>&1
status=$?
set -e
sample="$work/data/TavrinSDKTest/drive_c/test.txt"
if [ "$status" -eq 124 ] && [ "$(stat -c %s "$sample" 2>/dev/null)" = 68 ]; then
  pass "installed console starts (arguments ignored) and writes c:\\test.txt (68 bytes)"
else
  cat "$work/console.log"; fail "installed console: exit status $status, sample file: $(ls -l "$sample" 2>&1)"
fi

LD_LIBRARY_PATH="$root/$libdir" "$root/usr/bin/tavrin-age-keygen" -o "$work/key.txt" >"$work/keygen.log" 2>&1 &&
  grep -q '^AGE-SECRET-KEY-1' "$work/key.txt" && pass "installed tavrin-age-keygen makes a key" ||
  { sed 's/^/    /' "$work/keygen.log"; fail "installed tavrin-age-keygen"; }

# Purged again, the packages leave nothing in the scratch root but dpkg's own
# records.
if [ "$(id -u)" -eq 0 ]; then
  if dpkg --root="$root" --force-depends --no-triggers --purge "${packages[@]}" \
       >"$work/purge.log" 2>&1; then
    left=$(cd "$root" && find . -path ./var/lib/dpkg -prune -o ! -type d -print)
    [ -z "$left" ] && pass "dpkg --purge leaves nothing behind" || fail "left after the purge: $left"
  else
    sed 's/^/    /' "$work/purge.log"; fail "dpkg --purge in the scratch root"
  fi
fi

# --- the consumer against the library and -dev packages alone ---------------------
sdk="$work/sdk"
for p in $agelib $agedev $lib $dev; do dpkg-deb -x "$(deb $p)" "$sdk"; done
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
  age_consumer="$work/consumer-cmake/tavrin_age_consumer"
  resolved=$(LD_LIBRARY_PATH="$sdk/$libdir" ldd "$age_consumer" | awk '/libtavrin/ {print $3}' | xargs)
  if [ "$resolved" = "$sdk/$libdir/libtavrin-age.so.1" ] &&
     LD_LIBRARY_PATH="$sdk/$libdir" "$age_consumer" >"$work/age-consumer.out" 2>&1; then
    pass "the age library's consumer through find_package(TavrinAge), on $agelib alone: round trip"
  else
    sed 's/^/    /' "$work/age-consumer.out" 2>/dev/null || true
    fail "the age library's consumer (links '$resolved')"
  fi
else
  cat "$work/consumer.log"; fail "consumer through find_package does not build against $dev"
fi
# The .pc file names /usr itself, so pkg-config drops the system's folders
# from its flags; built against the unpacked tree, the consumer reaches it
# through a sysroot. A module it requires needs its -dev package among the
# dependencies: tavrin-engine requires tavrin-age alone, of libtavrin-age-dev.
export PKG_CONFIG_PATH="$sdk/$libdir/pkgconfig"
pc_prefix=$(pkg-config --variable=prefix tavrin-engine)
pc_flags=$(pkg-config --cflags --libs tavrin-engine | xargs)
[ "$pc_prefix" = /usr ] && [ "$pc_flags" = "-ltavrin-engine -ltavrin-age" ] &&
  pass "tavrin-engine.pc: prefix=/usr, flags '$pc_flags' (the system's folders dropped)" ||
  fail "tavrin-engine.pc: prefix '$pc_prefix', flags '$pc_flags'"
requires=$(pkg-config --print-requires --print-requires-private tavrin-engine | xargs)
[ "$requires" = "tavrin-age = $version" ] && pass "tavrin-engine.pc requires $requires" ||
  fail "tavrin-engine.pc requires: $requires"
requires=$(pkg-config --print-requires --print-requires-private tavrin-age)
[ -z "$requires" ] && pass "tavrin-age.pc requires no other module" || fail "tavrin-age.pc requires: $requires"
# shellcheck disable=SC2046
if c++ -std=c++20 -o "$work/consumer-pc" "$consumer_src/main.cpp" \
     $(PKG_CONFIG_SYSROOT_DIR="$sdk" pkg-config --cflags --libs tavrin-engine) >"$work/pc.log" 2>&1; then
  run_consumer pkg-config "$work/consumer-pc"
else
  cat "$work/pc.log"; fail "consumer through pkg-config does not build against $dev"
fi

[ "$failures" -eq 0 ] || { echo "$failures check(s) failed"; exit 1; }
echo "all package checks passed"
