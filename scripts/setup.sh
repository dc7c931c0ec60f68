#!/usr/bin/env bash
# Installs what a fresh Debian 12 machine lacks to build, run and test the agent:
# fonts-liberation stands in for the window's Windows fonts; Xvfb, trayer and
# xdotool give the tray test and the screenshots an X server, a tray and input.
# The mail library's tests run aiosmtpd and Dovecot, with TLS on certificates
# they make with openssl.
# Idempotent: asks apt only for packages that are not installed yet.
# "setup.sh fuzz" adds the clang toolchain that scripts/fuzz.sh needs.
# dpkg-dev and systemd build and check the Debian package (scripts/package.sh).
# libmicrohttpd serves the status endpoint and web console; the console's
# tests and screenshots run Debian's chromium, headless.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-serialport-dev
  qt6-websockets-dev libmicrohttpd-dev
  libgl-dev
  libgtest-dev
  fonts-liberation
  xvfb trayer xdotool openbox
  libgmime-3.0-dev libcurl4-openssl-dev
  libsystemd-dev scdoc
  python3-aiosmtpd dovecot-imapd openssl
  chromium
  ser2net iptables
)
if [ "${1:-}" = fuzz ]; then
  packages+=(clang-14 libclang-rt-14-dev)
fi
# The package check: shlibdeps, the units' check, the scratch root's network
# and notify socket; "setup.sh package" adds lintian.
packages+=(dpkg-dev file systemd adduser iproute2 python3)
if [ "${1:-}" = package ]; then
  packages+=(lintian)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  sudo_cmd=""
  if [ "$(id -u)" -ne 0 ]; then sudo_cmd="sudo"; fi
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $sudo_cmd apt-get update -qq
  $sudo_cmd apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
