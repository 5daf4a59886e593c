#!/usr/bin/env bash
# Builds Tolvane and starts it under Wine from a demo program directory:
# on the caller's X display when $DISPLAY is set, else on a private Xvfb.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
REPO=$PWD
CALLER_DISPLAY=${DISPLAY:-}

DEMO_DIR=${TOLVANE_DEMO_DIR:-$HOME/tolvane-demo}
# A prefix and display of its own, so a test run does not end the demo.
export TOLVANE_WINEPREFIX=${TOLVANE_WINEPREFIX:-/tmp/tolvane-demo-wine}
export TOLVANE_DISPLAY=${CALLER_DISPLAY:-${TOLVANE_DISPLAY:-:98}}

bash tools/setup.sh
cmake -S . -B build-win --toolchain "$PWD/cmake/mingw-w64-x86_64.cmake"
cmake --build build-win -j"$(nproc)" --target tolvane
bash tools/wine-env.sh start

# An empty directory gives the first run; a tolvane.ini left there by an
# earlier run is kept.
mkdir -p "$DEMO_DIR"
cp build-win/tolvane.exe "$DEMO_DIR/"
. tools/wine-env.sh
cd "$DEMO_DIR"
"$WINE" "$DEMO_DIR/tolvane.exe" </dev/null >>"$DEMO_DIR/wine.log" 2>&1 &
pid=$!
sleep 2
if ! kill -0 "$pid" 2>/dev/null; then
  echo "run.sh: tolvane.exe has ended at once; see $DEMO_DIR/wine.log" >&2
  exit 1
fi

echo "Tolvane runs from $DEMO_DIR on display $DISPLAY."
if [ -z "$CALLER_DISPLAY" ]; then
  echo "Screenshot: import -display $DISPLAY -window root tolvane.png"
fi
echo "Stop it:    TOLVANE_WINEPREFIX=$WINEPREFIX bash $REPO/tools/wine-env.sh stop"
