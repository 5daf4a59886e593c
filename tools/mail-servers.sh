#!/usr/bin/env bash
# Private mail servers on 127.0.0.1 for the tests and benchmarks, all under
# one directory (TOLVANE_MAIL_DIR, default /tmp/tolvane-mail):
#   Postfix     SMTP on high ports, strict about bare line feeds and
#               envelope syntax, delivering demo@tolvane.test to a Maildir:
#                 SMTP_PORT            STARTTLS offered, not required
#                 SMTPS_PORT           TLS from the connect (the 465 style)
#                 SMTP_SELFSIGNED_PORT STARTTLS with a self-signed certificate
#                 SMTP_WRONGNAME_PORT  STARTTLS with a certificate for another name
#                 SMTP_PLAIN_PORT      no STARTTLS at all
#               and for signed-in senders only (SASL through Dovecot, user
#               demo, password demo; AUTH only once encrypted):
#                 SUBMISSION_PORT      STARTTLS required (the 587 style)
#                 SUBMISSIONS_PORT     TLS from the connect (the 465 style)
#   Dovecot     POP3 on that Maildir, user demo, password demo:
#                 POP_PORT             STLS offered, not required
#                 POPS_PORT            TLS from the connect (the 995 style)
#                 POP_STRICT_PORT      on POP_STRICT_HOST (127.0.0.2): STLS
#                                      offered, no password taken before it
#   aiosmtpd    a raw SMTP sink that stores each message's bytes in a file
#               (SINK_PORT)
#
# The certificates are made once with openssl and kept in tls/: a test CA
# (tls/ca.pem, which clients trust, never the host's store) and a server
# certificate for localhost signed by it. Connect to "localhost": the
# certificates name no address; the strict listener can only be reached by
# its address, so a client trusts its certificate by fingerprint.
#
#   mail-servers.sh start   start all three (ports chosen once, kept in ports.env)
#   mail-servers.sh stop    stop them by their pids
#   mail-servers.sh env     print the ports and paths as shell exports
#
# Ports can be fixed beforehand with TOLVANE_ and the port's name, e.g.
# TOLVANE_SMTP_PORT. Needs root (Postfix and Dovecot deliver as vmail).
set -euo pipefail

DIR=${TOLVANE_MAIL_DIR:-/tmp/tolvane-mail}
case $DIR in
  /*) ;;
  *) echo "mail-servers.sh: TOLVANE_MAIL_DIR must be absolute: $DIR" >&2; exit 2 ;;
esac
TOOLS=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
PYTHON=/usr/bin/python3
DOMAIN=tolvane.test
MAIL_USER=vmail
PORTS=$DIR/ports.env
POSTFIX_CONF=$DIR/postfix
DOVECOT_CONF=$DIR/dovecot/dovecot.conf
SINK_PID=$DIR/sink.pid
TLS=$DIR/tls
TLS_NAME=localhost
OTHER_NAME=mail.example.org
PORT_NAMES=(SMTP_PORT POP_PORT SINK_PORT SMTPS_PORT SMTP_SELFSIGNED_PORT SMTP_WRONGNAME_PORT SMTP_PLAIN_PORT
  POPS_PORT SUBMISSION_PORT SUBMISSIONS_PORT POP_STRICT_PORT)
# Dovecot's auth socket for Postfix (a unix_listener under its base_dir).
SASL_SOCKET=$DIR/dovecot/run/auth-postfix
# Dovecot counts 127.0.0.1 to itself as secure and takes a clear password
# there whatever it is told; a client on 127.0.0.1 is remote to this one.
POP_STRICT_HOST=127.0.0.2

free_port() {
  "$PYTHON" -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# A port missing from ports.env (one written before it was added) is
# chosen and added; the others stay as they were.
choose_ports() {
  local name fixed
  unset "${PORT_NAMES[@]}"
  [ -e "$PORTS" ] && . "$PORTS"
  for name in "${PORT_NAMES[@]}"; do
    [ -n "${!name:-}" ] && continue
    fixed=TOLVANE_$name
    printf -v "$name" %s "${!fixed:-$(free_port)}"
    printf '%s=%s\n' "$name" "${!name}" >>"$PORTS"
  done
}

# make_certificate NAME CN [SIGNER]: NAME.key and NAME.pem for the host CN,
# signed by the test CA, or by itself without a signer; NAME-chain.pem is
# the certificate followed by its issuer's, as servers send them.
make_certificate() {
  local name=$1 cn=$2 signer=${3:-}
  [ -s "$TLS/$name.pem" ] && [ -s "$TLS/$name.key" ] && return 0
  local ext="subjectAltName=DNS:$cn
basicConstraints=critical,CA:FALSE
keyUsage=critical,digitalSignature,keyEncipherment
extendedKeyUsage=serverAuth"
  openssl req -new -newkey rsa:2048 -nodes -subj "/CN=$cn" -keyout "$TLS/$name.key" \
    -out "$TLS/$name.csr" 2>>"$TLS/openssl.log"
  if [ -n "$signer" ]; then
    openssl x509 -req -in "$TLS/$name.csr" -CA "$TLS/$signer.pem" -CAkey "$TLS/$signer.key" \
      -set_serial "0x$(openssl rand -hex 8)" -days 825 -sha256 -extfile <(echo "$ext") \
      -out "$TLS/$name.pem" 2>>"$TLS/openssl.log"
    cat "$TLS/$name.pem" "$TLS/$signer.pem" >"$TLS/$name-chain.pem"
  else
    openssl x509 -req -in "$TLS/$name.csr" -signkey "$TLS/$name.key" -days 825 -sha256 \
      -extfile <(echo "$ext") -out "$TLS/$name.pem" 2>>"$TLS/openssl.log"
    cp "$TLS/$name.pem" "$TLS/$name-chain.pem"
  fi
  rm -f "$TLS/$name.csr"
}

# Made once and kept, so that a CA trusted somewhere stays valid across
# restarts.
make_certificates() {
  mkdir -p "$TLS"
  chmod 755 "$TLS"
  if ! [ -s "$TLS/ca.pem" ] || ! [ -s "$TLS/ca.key" ]; then
    rm -f "$TLS"/*.pem "$TLS"/*.key
    openssl req -x509 -newkey rsa:2048 -nodes -days 3650 -sha256 -subj "/CN=Tolvane Test CA" \
      -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" \
      -keyout "$TLS/ca.key" -out "$TLS/ca.pem" 2>>"$TLS/openssl.log"
  fi
  make_certificate server "$TLS_NAME" ca
  make_certificate other-name "$OTHER_NAME" ca
  make_certificate self-signed "$TLS_NAME"
  chmod 600 "$TLS"/*.key
}

# The pid in a file, if that process still runs the named program.
live_pid() {
  local file=$1 name=$2 pid
  [ -s "$file" ] || return 1
  pid=$(tr -d ' \n' <"$file")
  [ -n "$pid" ] && [ "$(cat /proc/"$pid"/comm 2>/dev/null)" = "$name" ] || return 1
  echo "$pid"
}

wait_for_port() {
  local port=$1 what=$2 log=$3 host=${4:-127.0.0.1}
  for _ in $(seq 200); do
    "$PYTHON" - "$port" "$host" <<'PY' && return 0
import socket, sys
s = socket.socket()
s.settimeout(0.2)
sys.exit(s.connect_ex((sys.argv[2], int(sys.argv[1]))))
PY
    sleep 0.05
  done
  echo "mail-servers.sh: $what did not answer on port $port; see $log" >&2
  exit 1
}

mail_user() {
  id -u "$MAIL_USER" >/dev/null 2>&1 ||
    useradd --system --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin "$MAIL_USER"
  MAIL_UID=$(id -u "$MAIL_USER")
  MAIL_GID=$(id -g "$MAIL_USER")
}

write_postfix() {
  mkdir -p "$POSTFIX_CONF" "$DIR/spool" "$DIR/data" "$DIR/log"
  chown postfix "$DIR/data"
  cat >"$POSTFIX_CONF/main.cf" <<CF
compatibility_level = 3.6
queue_directory = $DIR/spool
data_directory = $DIR/data
maillog_file = $DIR/log/postfix.log
maillog_file_prefixes = $DIR
mail_owner = postfix
setgid_group = postdrop
inet_interfaces = 127.0.0.1
inet_protocols = ipv4
myhostname = localhost
mydomain = localdomain
myorigin = localhost
mydestination =
mynetworks = 127.0.0.0/8
relay_domains =
alias_maps =
alias_database =
biff = no
smtputf8_enable = no
virtual_mailbox_domains = $DOMAIN
virtual_mailbox_base = $DIR/mail
virtual_mailbox_maps = texthash:$POSTFIX_CONF/mailboxes
virtual_uid_maps = static:$MAIL_UID
virtual_gid_maps = static:$MAIL_GID
virtual_minimum_uid = 1
message_size_limit = 104857600
virtual_mailbox_limit = 0
default_transport = error:mail leaves no test machine
relay_transport = error:mail leaves no test machine
smtpd_forbid_bare_newline = reject
smtpd_forbid_bare_newline_exclusions =
strict_rfc821_envelopes = yes
smtpd_tls_cert_file = $TLS/server-chain.pem
smtpd_tls_key_file = $TLS/server.key
smtpd_tls_security_level = may
smtpd_tls_protocols = >=TLSv1.2
smtpd_tls_mandatory_protocols = >=TLSv1.2
smtpd_tls_loglevel = 1
smtpd_tls_received_header = yes
smtpd_sasl_type = dovecot
smtpd_sasl_path = $SASL_SOCKET
smtpd_tls_auth_only = yes
CF
  echo "demo@$DOMAIN demo/Maildir/" >"$POSTFIX_CONF/mailboxes"
  # chroot off everywhere; each smtpd listens on its chosen port.
  cat >"$POSTFIX_CONF/master.cf" <<CF
127.0.0.1:$SMTP_PORT inet n - n - - smtpd
127.0.0.1:$SMTPS_PORT inet n - n - - smtpd
  -o smtpd_tls_wrappermode=yes
  -o smtpd_tls_security_level=encrypt
127.0.0.1:$SMTP_SELFSIGNED_PORT inet n - n - - smtpd
  -o smtpd_tls_cert_file=$TLS/self-signed-chain.pem
  -o smtpd_tls_key_file=$TLS/self-signed.key
127.0.0.1:$SMTP_WRONGNAME_PORT inet n - n - - smtpd
  -o smtpd_tls_cert_file=$TLS/other-name-chain.pem
  -o smtpd_tls_key_file=$TLS/other-name.key
127.0.0.1:$SMTP_PLAIN_PORT inet n - n - - smtpd
  -o smtpd_tls_security_level=none
127.0.0.1:$SUBMISSION_PORT inet n - n - - smtpd
  -o smtpd_tls_security_level=encrypt
  -o smtpd_sasl_auth_enable=yes
  -o smtpd_recipient_restrictions=permit_sasl_authenticated,reject
127.0.0.1:$SUBMISSIONS_PORT inet n - n - - smtpd
  -o smtpd_tls_wrappermode=yes
  -o smtpd_tls_security_level=encrypt
  -o smtpd_sasl_auth_enable=yes
  -o smtpd_recipient_restrictions=permit_sasl_authenticated,reject
tlsmgr    unix  -       -       n       1000?   1       tlsmgr
pickup    unix  n       -       n       60      1       pickup
cleanup   unix  n       -       n       -       0       cleanup
qmgr      unix  n       -       n       300     1       qmgr
rewrite   unix  -       -       n       -       -       trivial-rewrite
bounce    unix  -       -       n       -       0       bounce
defer     unix  -       -       n       -       0       bounce
trace     unix  -       -       n       -       0       bounce
verify    unix  -       -       n       -       1       verify
flush     unix  n       -       n       1000?   0       flush
proxymap  unix  -       -       n       -       -       proxymap
proxywrite unix -       -       n       -       1       proxymap
showq     unix  n       -       n       -       -       showq
error     unix  -       -       n       -       -       error
retry     unix  -       -       n       -       -       error
discard   unix  -       -       n       -       -       discard
virtual   unix  -       n       n       -       -       virtual
anvil     unix  -       -       n       -       1       anvil
scache    unix  -       -       n       -       1       scache
postlog   unix-dgram n  -       n       -       1       postlogd
CF
  # Postfix takes config files only once they are over a second old.
  touch -d '-2 seconds' "$POSTFIX_CONF"/*
}

write_dovecot() {
  mkdir -p "$DIR/dovecot/run" "$DIR/dovecot/state" "$DIR/mail/demo/Maildir"/{cur,new,tmp}
  chown -R "$MAIL_UID:$MAIL_GID" "$DIR/mail"
  echo "demo:{PLAIN}demo:$MAIL_UID:$MAIL_GID::$DIR/mail/demo" >"$DIR/dovecot/passwd"
  cat >"$DOVECOT_CONF" <<CF
protocols = pop3
listen = 127.0.0.1
base_dir = $DIR/dovecot/run
state_dir = $DIR/dovecot/state
log_path = $DIR/log/dovecot.log
ssl = yes
ssl_cert = <$TLS/server-chain.pem
ssl_key = <$TLS/server.key
ssl_min_protocol = TLSv1.2
disable_plaintext_auth = no
auth_mechanisms = plain
auth_failure_delay = 0
first_valid_uid = $MAIL_UID
mail_location = maildir:~/Maildir
pop3_lock_session = yes
passdb {
  driver = passwd-file
  args = scheme=PLAIN $DIR/dovecot/passwd
}
userdb {
  driver = passwd-file
  args = $DIR/dovecot/passwd
}
service pop3-login {
  inet_listener pop3 {
    address = 127.0.0.1
    port = $POP_PORT
  }
  inet_listener pop3s {
    address = 127.0.0.1
    port = $POPS_PORT
    ssl = yes
  }
  inet_listener pop3-strict {
    address = $POP_STRICT_HOST
    port = $POP_STRICT_PORT
  }
}
local $POP_STRICT_HOST {
  disable_plaintext_auth = yes
}
service anvil {
  unix_listener anvil-auth-penalty {
    mode = 0
  }
}
service auth {
  unix_listener $SASL_SOCKET {
    mode = 0660
    user = postfix
    group = postfix
  }
}
CF
}

start_postfix() {
  live_pid "$DIR/spool/pid/master.pid" master >/dev/null && return 0
  write_postfix
  postfix -c "$POSTFIX_CONF" check 2>>"$DIR/log/postfix-start.log" || {
    echo "mail-servers.sh: postfix check failed; see $DIR/log/postfix-start.log" >&2
    exit 1
  }
  postfix -c "$POSTFIX_CONF" start </dev/null >>"$DIR/log/postfix-start.log" 2>&1
  for port in "$SMTP_PORT" "$SMTPS_PORT" "$SMTP_SELFSIGNED_PORT" "$SMTP_WRONGNAME_PORT" "$SMTP_PLAIN_PORT" \
    "$SUBMISSION_PORT" "$SUBMISSIONS_PORT"; do
    wait_for_port "$port" Postfix "$DIR/log/postfix.log"
  done
}

start_dovecot() {
  live_pid "$DIR/dovecot/run/master.pid" dovecot >/dev/null && return 0
  write_dovecot
  dovecot -c "$DOVECOT_CONF" </dev/null >>"$DIR/log/dovecot-start.log" 2>&1
  wait_for_port "$POP_PORT" Dovecot "$DIR/log/dovecot.log"
  wait_for_port "$POPS_PORT" Dovecot "$DIR/log/dovecot.log"
  wait_for_port "$POP_STRICT_PORT" Dovecot "$DIR/log/dovecot.log" "$POP_STRICT_HOST"
}

start_sink() {
  live_pid "$SINK_PID" aiosmtpd >/dev/null && return 0
  mkdir -p "$DIR/sink"
  PYTHONPATH=$TOOLS setsid /usr/bin/aiosmtpd -n -l "127.0.0.1:$SINK_PORT" -c mail_sink.Handler "$DIR/sink" \
    </dev/null >>"$DIR/log/sink.log" 2>&1 &
  echo $! >"$SINK_PID"
  wait_for_port "$SINK_PORT" aiosmtpd "$DIR/log/sink.log"
}

stop_pid() {
  local pid=$1
  kill "$pid" 2>/dev/null || return 0
  for _ in $(seq 100); do
    kill -0 "$pid" 2>/dev/null || return 0
    sleep 0.05
  done
  kill -9 "$pid" 2>/dev/null || true
}

start() {
  mkdir -p "$DIR/log"
  chmod 755 "$DIR"
  choose_ports
  make_certificates
  mail_user
  start_postfix
  start_dovecot
  start_sink
}

stop() {
  local pid
  [ -d "$DIR" ] || return 0
  if pid=$(live_pid "$SINK_PID" aiosmtpd); then stop_pid "$pid"; fi
  rm -f "$SINK_PID"
  if pid=$(live_pid "$DIR/dovecot/run/master.pid" dovecot); then stop_pid "$pid"; fi
  if pid=$(live_pid "$DIR/spool/pid/master.pid" master); then stop_pid "$pid"; fi
}

print_env() {
  [ -e "$PORTS" ] || { echo "mail-servers.sh: not started ($PORTS is missing)" >&2; exit 1; }
  . "$PORTS"
  local name
  printf 'export %s=%q\n' TOLVANE_MAIL_DIR "$DIR"
  for name in "${PORT_NAMES[@]}"; do
    printf 'export %s=%q\n' "TOLVANE_$name" "${!name:-}"
  done
  printf 'export %s=%q\n' \
    TOLVANE_TLS_CA "$TLS/ca.pem" \
    TOLVANE_TLS_DIR "$TLS" \
    TOLVANE_TLS_NAME "$TLS_NAME" \
    TOLVANE_POP_STRICT_HOST "$POP_STRICT_HOST" \
    TOLVANE_TLS_OTHER_NAME "$OTHER_NAME" \
    TOLVANE_MAIL_DOMAIN "$DOMAIN" \
    TOLVANE_MAILDIR "$DIR/mail/demo/Maildir" \
    TOLVANE_SINK_DIR "$DIR/sink"
}

case ${1:-} in
  start) start ;;
  stop) stop ;;
  env) print_env ;;
  *) echo "usage: $0 start|stop|env" >&2; exit 2 ;;
esac
