#!/usr/bin/env bash
# Installs what building, running and testing Tolvane needs on Debian 12.
# Idempotent: when every package is already there it touches nothing.
set -euo pipefail
export DEBIAN_FRONTEND=noninteractive

PACKAGES=(
  wine64 xvfb g++-mingw-w64-x86-64-posix cmake make googletest libgtest-dev
  python3 python3-pytest xdotool fonts-wine imagemagick x11-utils
  postfix dovecot-core dovecot-pop3d python3-aiosmtpd ripmime openssl curl
  clang libclang-rt-dev
)

missing=()
for p in "${PACKAGES[@]}"; do
  status=$(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null || true)
  [ "$status" = installed ] || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "setup.sh: run as root to install: ${missing[*]}" >&2
  exit 1
fi

# The tests start private mail servers on high ports; the system's own
# Postfix and Dovecot must not start on 25 and 110 during the install.
policy=/usr/sbin/policy-rc.d
if [ ! -e "$policy" ]; then
  printf '#!/bin/sh\nexit 101\n' >"$policy"
  chmod 755 "$policy"
  trap 'rm -f "$policy"' EXIT
fi

debconf-set-selections <<'PRESEED'
postfix postfix/main_mailer_type select Local only
postfix postfix/mailname string localhost
PRESEED

echo "setup.sh: installing ${missing[*]}"
apt-get update -q
apt-get install -y -q "${missing[@]}"
