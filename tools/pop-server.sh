#!/usr/bin/env bash
# A private Dovecot POP3 server on 127.0.0.1 with one user, demo/demo,
# whose mail is the Maildir $TOLVANE_POP_DIR/home/demo/Maildir.
#   pop-server.sh start   write the configuration and start it on a free
#                         high port (or $TOLVANE_POP_PORT)
#   pop-server.sh stop    stop the server started from that directory
#   pop-server.sh env     print its port, user and Maildir as shell exports
# A second POP3 session of the user waits for the first (the lock), and a
# failed login is answered at once.
set -euo pipefail

DIR=${TOLVANE_POP_DIR:-/tmp/tolvane-pop}
CONF=$DIR/dovecot.conf
PID=$DIR/run/master.pid
MAIL_USER=nobody  # an unprivileged owner: Dovecot refuses root's mail
MAIL_GROUP=nogroup

free_port() {
  /usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

running() {
  [ -e "$PID" ] && [ "$(cat /proc/"$(cat "$PID")"/comm 2>/dev/null)" = dovecot ]
}

write_config() {
  local port=$1 uid gid
  uid=$(id -u "$MAIL_USER")
  gid=$(id -g "$MAIL_USER")
  mkdir -p "$DIR/run" "$DIR/state" "$DIR/home/demo/Maildir"/{cur,new,tmp}
  chown -R "$MAIL_USER:$MAIL_GROUP" "$DIR/home"
  echo "demo:{PLAIN}demo:$uid:$gid::$DIR/home/demo" >"$DIR/passwd"
  cat >"$CONF" <<EOF
base_dir = $DIR/run
state_dir = $DIR/state
log_path = $DIR/dovecot.log
protocols = pop3
listen = 127.0.0.1
ssl = no
disable_plaintext_auth = no
auth_mechanisms = plain
auth_failure_delay = 0
pop3_lock_session = yes
mail_location = maildir:~/Maildir
first_valid_uid = $uid
passdb {
  driver = passwd-file
  args = $DIR/passwd
}
userdb {
  driver = passwd-file
  args = $DIR/passwd
}
service pop3-login {
  inet_listener pop3 {
    address = 127.0.0.1
    port = $port
  }
}
service anvil {
  unix_listener anvil-auth-penalty {
    mode = 0
  }
}
EOF
  echo "$port" >"$DIR/port"
}

start() {
  if running; then
    return 0
  fi
  write_config "${TOLVANE_POP_PORT:-$(free_port)}"
  dovecot -c "$CONF"
  for _ in $(seq 100); do
    running && return 0
    sleep 0.05
  done
  echo "pop-server.sh: dovecot did not start (see $DIR/dovecot.log)" >&2
  exit 1
}

stop() {
  running || return 0
  local pid
  pid=$(cat "$PID")
  kill "$pid"
  for _ in $(seq 100); do
    kill -0 "$pid" 2>/dev/null || return 0
    sleep 0.05
  done
  kill -9 "$pid" 2>/dev/null || true
}

print_env() {
  printf 'export TOLVANE_POP_PORT=%q\n' "$(cat "$DIR/port")"
  printf 'export TOLVANE_POP_USER=demo TOLVANE_POP_PASSWORD=demo\n'
  printf 'export TOLVANE_POP_MAILDIR=%q\n' "$DIR/home/demo/Maildir"
}

case ${1:-} in
  start) start ;;
  stop) stop ;;
  env) print_env ;;
  *) echo "usage: $0 start|stop|env" >&2; exit 2 ;;
esac
