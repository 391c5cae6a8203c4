#!/bin/sh
# Runs a program the way a screen reader sees it: on the accessibility bus of its own session (start
# it inside dbus-run-session), with Qt's bridge switched on and a private runtime folder for the bus.
runtime=$(mktemp -d)
export XDG_RUNTIME_DIR="$runtime"
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
# The bridge to the bus belongs to the X11 platform; offscreen has none.
export QT_QPA_PLATFORM=xcb
/usr/libexec/at-spi-bus-launcher --launch-immediately &
launcher=$!
# Qt looks for the bus once at start: wait until the launcher answers.
tries=0
until dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress >/dev/null 2>&1; do
  tries=$((tries + 1))
  [ "$tries" -gt 100 ] && break
  sleep 0.1
done
"$@"
status=$?
kill "$launcher" 2>/dev/null
wait "$launcher" 2>/dev/null
rm -rf "$runtime"
exit $status
