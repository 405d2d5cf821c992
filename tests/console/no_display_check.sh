#!/usr/bin/env bash
# The console where no display answers: one line on stderr naming what it
# looked for, exit status 1 (not Qt's abort), nothing on stdout, and neither a
# settings file nor drive C: made, since it ends before start-up. Arguments
# change nothing: the console reads none.
#   no_display_check.sh CONSOLE
set -uo pipefail
console=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# Each case: a name, then the environment it runs in (on top of an empty one).
cases=(
  "no display named|"
  "an X display that does not answer|DISPLAY=:31999 QT_QPA_PLATFORM=xcb"
  "an X display chosen by Qt itself|DISPLAY=:31999"
  "a Wayland socket that is not there|WAYLAND_DISPLAY=tavrin-no-such-socket QT_QPA_PLATFORM=wayland"
)
for i in "${!cases[@]}"; do
  name=${cases[$i]%%|*}
  read -ra env_vars <<<"${cases[$i]#*|}"
  home="$work/home-$i" runtime="$work/runtime-$i"
  mkdir -p "$home" "$runtime"
  chmod 700 "$runtime"
  for args in "" "--help --version --bogus"; do
    # shellcheck disable=SC2086
    env -i PATH="$PATH" HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" \
      XDG_RUNTIME_DIR="$runtime" "${env_vars[@]}" timeout 20 "$console" $args \
      >"$work/out" 2>"$work/err"
    status=$?
    what="$name${args:+, with arguments $args}"
    if [ "$status" -eq 1 ] && [ "$(wc -l <"$work/err")" -eq 1 ] && [ ! -s "$work/out" ] &&
       grep -q '^TavrinSDKTest: cannot start without a display: ' "$work/err" &&
       [ -z "$(ls -A "$home")" ]; then
      echo "ok: $what: $(cat "$work/err")"
    else
      echo "FAIL: $what: exit status $status; stdout, stderr and the home folder:"
      sed 's/^/    /' "$work/out" "$work/err"
      ls -lA "$home" | sed 's/^/    /'
      failures=$((failures + 1))
    fi
  done
done
[ "$failures" -eq 0 ]
