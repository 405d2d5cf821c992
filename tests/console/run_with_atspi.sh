#!/usr/bin/env bash
# Runs a test program as a screen reader finds it: on a virtual X display,
# with a private session bus and the accessibility bus started on it, and Qt's
# accessibility bridge on. The buses' sockets go into a runtime folder of this
# run's own, so that runs at the same time never share one.
#   run_with_atspi.sh PROGRAM [ARGS...]
set -euo pipefail
runtime=$(mktemp -d)
trap 'rm -rf "$runtime"' EXIT
status=0
XDG_RUNTIME_DIR=$runtime dbus-run-session -- bash -c '
  # Asking for the accessibility bus address starts the bus, by D-Bus activation.
  dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress >/dev/null
  QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_QPA_PLATFORM=xcb \
    xvfb-run -a -s "-screen 0 1024x768x24" "$@"
' run_with_atspi "$@" || status=$?
exit "$status"
