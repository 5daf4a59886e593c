#!/usr/bin/env bash
# The private Wine environment of the tests and the demo: one prefix, one
# X display (a private Xvfb unless one already answers there) and one
# persistent wineserver.
#   wine-env.sh start   make the prefix if needed, start Xvfb and the server
#   wine-env.sh stop    end every Wine process of the prefix and the Xvfb
#   wine-env.sh env     print the environment as shell exports
# Sourced, it only sets the environment (tools/wine-run.sh does that).

export WINEPREFIX=${TOLVANE_WINEPREFIX:-/tmp/tolvane-wine}
export DISPLAY=${TOLVANE_DISPLAY:-:97}
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
export WINESERVER=/usr/lib/wine/wineserver64
export WINE=/usr/lib/wine/wine64

[ "${BASH_SOURCE[0]}" = "$0" ] || return 0
set -euo pipefail

case $WINEPREFIX in
  /*) ;;
  *) echo "wine-env.sh: WINEPREFIX must be absolute: $WINEPREFIX" >&2; exit 2 ;;
esac

READY=$WINEPREFIX/.tolvane-ready
XVFB_PID=$WINEPREFIX/.tolvane-xvfb.pid
LOG=$WINEPREFIX/.tolvane-env.log

display_answers() {
  xdpyinfo -display "$DISPLAY" >/dev/null 2>&1
}

start_xvfb() {
  display_answers && return 0
  Xvfb "$DISPLAY" -screen 0 1024x768x24 -nolisten tcp </dev/null >>"$LOG" 2>&1 &
  echo $! >"$XVFB_PID"
  for _ in $(seq 100); do
    display_answers && return 0
    sleep 0.05
  done
  echo "wine-env.sh: Xvfb did not start on $DISPLAY (see $LOG)" >&2
  exit 1
}

# Every Wine process gets the log as its output: a service that inherited
# a caller's pipe (ctest's) would keep it open and hang the caller.
wine_quiet() {
  "$WINE" "$@" </dev/null >>"$LOG" 2>&1
}

make_prefix() {
  echo "wine-env.sh: creating the Wine prefix $WINEPREFIX"
  wine_quiet wineboot --init
  # Without a window manager a managed window waits 2 s on every hide.
  wine_quiet reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f
  # Debian's Wine never reads its own fonts; dialogs need "MS Sans Serif".
  cp /usr/share/wine/fonts/* "$WINEPREFIX/drive_c/windows/Fonts/"
}

start() {
  mkdir -p "$WINEPREFIX"
  start_xvfb
  # The persistent server comes before any other Wine process; it may
  # already run from an earlier start.
  "$WINESERVER" -p </dev/null >>"$LOG" 2>&1 || true
  [ -e "$READY" ] || make_prefix
  wine_quiet wineboot
  wine_quiet rundll32.exe user32.dll,GetDesktopWindow
  touch "$READY"
}

stop() {
  [ -d "$WINEPREFIX" ] || return 0
  "$WINESERVER" -k >/dev/null 2>&1 || true
  "$WINESERVER" -w >/dev/null 2>&1 || true
  [ -e "$XVFB_PID" ] || return 0
  local pid
  pid=$(cat "$XVFB_PID")
  rm -f "$XVFB_PID"
  [ "$(cat /proc/"$pid"/comm 2>/dev/null)" = Xvfb ] || return 0
  kill "$pid"
  for _ in $(seq 100); do
    kill -0 "$pid" 2>/dev/null || return 0
    sleep 0.05
  done
  kill -9 "$pid" 2>/dev/null || true
}

print_env() {
  local name
  for name in WINEPREFIX DISPLAY WINEDEBUG WINEDLLOVERRIDES WINESERVER WINE; do
    printf 'export %s=%q\n' "$name" "${!name}"
  done
}

case ${1:-} in
  start) start ;;
  stop) stop ;;
  env) print_env ;;
  *) echo "usage: $0 start|stop|env" >&2; exit 2 ;;
esac
