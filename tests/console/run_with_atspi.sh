#!/usr/bin/env bash
# Runs a test program as a screen reader finds it: on a virtual X display,
# with a private session bus and the accessibility bus started on it, and Qt's
# accessibility bridge on.
#   run_with_atspi.sh PROGRAM [ARGS...]
set -euo pipefail
exec dbus-run-session -- bash -c '
  # Asking for the accessibility bus address starts the bus, by D-Bus activation.
  dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress >/dev/null
  QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_QPA_PLATFORM=xcb \
    xvfb-run -a -s "-screen 0 1024x768x24" "$@"
' run_with_atspi "$@"
