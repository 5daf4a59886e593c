#!/usr/bin/env bash
# Builds Tolvane and starts it under Wine from a demo program directory:
# on the caller's X display when $DISPLAY is set, else on a private Xvfb.
# A private Postfix and Dovecot on loopback give it a mailbox to send to
# and to check: user demo, password demo, address demo@tolvane.test.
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

# The demo mailbox, in a directory of its own so that a test run leaves it
# alone; its ports stay the same from run to run.
export TOLVANE_MAIL_DIR=${TOLVANE_MAIL_DIR:-/tmp/tolvane-demo-mail}
export TOLVANE_SMTP_PORT=${TOLVANE_SMTP_PORT:-10025} TOLVANE_POP_PORT=${TOLVANE_POP_PORT:-10110}
bash tools/mail-servers.sh start
eval "$(bash tools/mail-servers.sh env)"

# Settings for the demo mailbox, checked every 10 seconds, unless an
# earlier run left a tolvane.ini there (the user's changes are kept).
# The servers go by "localhost", the name their certificates are for: an
# address would fail the check of the name on an encrypted connection.
write_demo_settings() {
  PYTHONPATH=tests/e2e /usr/bin/python3 - "$DEMO_DIR/tolvane.ini" <<PY
import pathlib, sys, tolvane
demo = "demo@$TOLVANE_MAIL_DOMAIN"
pathlib.Path(sys.argv[1]).write_bytes(tolvane.settings_text(
    recipients=[("Demo", demo), ("Demo again", demo), ("Nobody", "nobody@$TOLVANE_MAIL_DOMAIN")],
    SUBJECT="Hello", YOURNAME="Demo", YOUREMAIL=demo,
    SMTPSERVER="localhost", USESMTPPORT=1, SMTPPORT=$TOLVANE_SMTP_PORT,
    POPSERVER="localhost", USERNAME="demo", PASSWORD="demo", USEPOPPORT=1, POPPORT=$TOLVANE_POP_PORT,
    POPCHECK=1, SNIFFPOP=10000, WINPOSX=200, WINPOSY=150))
PY
}
mkdir -p "$DEMO_DIR"
[ -e "$DEMO_DIR/tolvane.ini" ] || write_demo_settings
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
echo "Its mailbox: demo@$TOLVANE_MAIL_DOMAIN (Postfix on 127.0.0.1:$TOLVANE_SMTP_PORT, POP3 on 127.0.0.1:$TOLVANE_POP_PORT)."
echo "Stop it:    TOLVANE_WINEPREFIX=$WINEPREFIX bash $REPO/tools/wine-env.sh stop"
echo "Stop the mail servers: TOLVANE_MAIL_DIR=$TOLVANE_MAIL_DIR bash $REPO/tools/mail-servers.sh stop"
