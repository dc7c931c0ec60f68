#!/usr/bin/env bash
# Checks the Debian packages scripts/package.sh built, given their folder:
#  1. each package's files, fields, conffile and maintainer scripts; the
#     units (systemd-analyze verify; the template against the plain unit);
#  2. the packages installed with dpkg into a scratch root, this machine's
#     system under overlays that take every change, so that the maintainer
#     scripts really run: the user, the state folder, Agent.ini's owner and
#     mode, the enabled unit; the service started twice as its units would
#     start it (user, working directory, environment, notify socket), as the
#     plain unit with the shipped Agent.ini and as an instance of the
#     template, each with one of the mail library's examples, answering on
#     its gateway; removal and purge keeping the state; the upgrade from the
#     single package of 1.55.
# The installation needs root and mount and network namespaces; without them
# the check ends after the first step with status 77 (skipped).
#
#   scripts/check-package.sh DIR
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
failures=0
fail() { echo "check-package: $*" >&2; failures=$((failures + 1)); }
finish() {
  if ((failures)); then
    echo "check-package: $failures failure(s)" >&2
    exit 1
  fi
}

# ------------------------------------------------- 2. the packages installed
# Runs in namespaces of its own (below): $1 the packages' folder, $2 a
# scratch folder.

# The machine's system as the scratch root $r: every folder a Debian system
# needs under an overlay whose changes go to a tmpfs, merged /usr links as
# they are, and fresh /dev, /proc, /run and /tmp.
make_scratch_root() {
  local layers="$tmp/layers" name node
  mkdir -p "$r" "$layers"
  mount -t tmpfs tmpfs "$layers"
  for name in bin etc lib lib32 lib64 libx32 sbin usr var; do
    if [[ -L "/$name" ]]; then
      ln -s "$(readlink "/$name")" "$r/$name"
    elif [[ -d "/$name" ]]; then
      mkdir -p "$r/$name" "$layers/$name/upper" "$layers/$name/work"
      mount -t overlay overlay -o "lowerdir=/$name,upperdir=$layers/$name/upper,workdir=$layers/$name/work" "$r/$name"
    fi
  done
  for name in dev proc run tmp root home; do
    mkdir -p "$r/$name"
  done
  mount -t tmpfs tmpfs "$r/dev"
  for node in null zero full random urandom; do
    touch "$r/dev/$node"
    mount --bind "/dev/$node" "$r/dev/$node"
  done
  mkdir "$r/dev/pts"
  mount -t devpts -o newinstance,ptmxmode=0666,mode=0620 devpts "$r/dev/pts"
  ln -s pts/ptmx "$r/dev/ptmx"
  mount -t proc proc "$r/proc"
  mount -t tmpfs tmpfs "$r/run"
  mount -t tmpfs tmpfs "$r/tmp"
  chmod 1777 "$r/tmp"
}

in_root() { chroot "$r" "$@"; }

# "owner:group mode" of a path in the scratch root.
ownership() { in_root stat -c '%U:%G %a' "$1"; }

# dpkg in the scratch root; its output in $tmp/dpkg.log, a warning is a fault.
dpkg_in_root() {
  if ! in_root env DEBIAN_FRONTEND=noninteractive dpkg "$@" >"$tmp/dpkg.log" 2>&1; then
    fail "dpkg $*: $(cat "$tmp/dpkg.log")"
    return 1
  fi
  if grep -i 'warn' "$tmp/dpkg.log" | grep -v 'not empty so not removed' >&2; then
    fail "dpkg $* warned (above)"
  fi
}

# What systemd would do to start UNIT (INSTANCE for the template) with its
# settings read from the unit file: the state folder, then the program of
# ExecStart as User and Group with their groups, UMask, WorkingDirectory,
# Environment and the notify and watchdog variables, standard error to
# $tmp/NAME.log. Sets service_pid; the notify socket's messages go to
# $tmp/NAME.notify.
start_service() {
  local unit="$r/lib/systemd/system/$1" instance="$2" name="$3" key
  local -A v
  for key in User Group UMask WorkingDirectory StateDirectory StateDirectoryMode Environment ExecStart WatchdogSec; do
    v[$key]="$(sed -n "s/^$key=//p" "$unit" | sed "s/%i/$instance/g")"
  done
  in_root install -d -o "${v[User]}" -g "${v[Group]}" -m "${v[StateDirectoryMode]}" "/var/lib/${v[StateDirectory]}"
  python3 -c '
import os, socket, sys
s = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
s.bind(sys.argv[1])
os.chmod(sys.argv[1], 0o777)
with open(sys.argv[2], "a", buffering=1) as out:
    while True:
        out.write(s.recv(4096).decode(errors="replace").rstrip("\n") + "\n")
' "$r/run/notify-$name" "$tmp/$name.notify" &
  started+=($!)
  for _ in $(seq 100); do
    [[ -S "$r/run/notify-$name" ]] && break
    sleep 0.1
  done
  local -a environment=(PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin USER="${v[User]}" LOGNAME="${v[User]}"
    SHELL="$(in_root getent passwd "${v[User]}" | cut -d: -f7)" NOTIFY_SOCKET="/run/notify-$name"
    WATCHDOG_USEC="$((${v[WatchdogSec]} * 1000000))")
  if [[ -n "${v[Environment]}" ]]; then
    mapfile -t -O "${#environment[@]}" environment <<<"${v[Environment]}"
  fi
  # A sanitizer build's settings pass, as they do to every test.
  [[ -n "${ASAN_OPTIONS:-}" ]] && environment+=(ASAN_OPTIONS="$ASAN_OPTIONS")
  [[ -n "${UBSAN_OPTIONS:-}" ]] && environment+=(UBSAN_OPTIONS="$UBSAN_OPTIONS")
  # chroot itself, not a function, so that $! is the service's process.
  # shellcheck disable=SC2086 # ExecStart is a command line of words.
  chroot "$r" setpriv --reuid="${v[User]}" --regid="${v[Group]}" --init-groups env -i "${environment[@]}" \
    sh -c 'export WATCHDOG_PID=$$; umask "$1"; cd "$2" && shift 2 && exec "$@"' sh "${v[UMask]}" \
    "${v[WorkingDirectory]}" ${v[ExecStart]} 2>"$tmp/$name.log" &
  service_pid=$!
  started+=("$service_pid")
}

# Waits until the service NAME (process PID) has sent LINE on its notify
# socket.
await_notice() {
  for _ in $(seq 200); do
    grep -qxF -- "$3" "$tmp/$1.notify" 2>/dev/null && return 0
    kill -0 "$2" 2>/dev/null || break
    sleep 0.1
  done
  fail "$1: no \"$3\" on the notify socket but \"$(cat "$tmp/$1.notify")\"; its log: $(cat "$tmp/$1.log")"
  return 1
}

# GetUCT with accounting off for clients is answered with the single byte 0.
gateway_answer() {
  (exec 3<>"/dev/tcp/$1/$2" && printf '\004' >&3 && timeout 5 head -c 1 <&3 | od -An -tx1 | tr -d ' ') 2>/dev/null
}

# SIGTERM is the clean stop.
stop_service() {
  kill -TERM "$2"
  local status=0
  wait "$2" || status=$?
  if ((status)); then
    fail "$1 did not end cleanly on SIGTERM (status $status): $(cat "$tmp/$1.log"); notified: $(cat "$tmp/$1.notify")"
  fi
}

# Up to 1.55 tarvo-agent itself held the window program and the header, and
# enabled the unit tarvo-agent.service.
single_package_of_1_55() {
  local old="$tmp/old"
  mkdir -p "$old/DEBIAN" "$old/usr/lib/tarvo-agent" "$old/usr/include/agentkv" "$old/etc/tarvo-agent" \
    "$old/lib/systemd/system"
  printf 'Package: tarvo-agent\nVersion: 1.55\nArchitecture: %s\nMaintainer: check <check@tarvo.invalid>\nDescription: the single package of 1.55\n' \
    "$(dpkg --print-architecture)" >"$old/DEBIAN/control"
  echo /etc/tarvo-agent/Agent.ini >"$old/DEBIAN/conffiles"
  printf '#!/bin/sh\nset -e\n[ "$1" != configure ] || deb-systemd-helper enable tarvo-agent.service\n' >"$old/DEBIAN/postinst"
  chmod 0755 "$old/DEBIAN/postinst"
  printf '[Set]\r\n' >"$old/etc/tarvo-agent/Agent.ini"
  printf '[Service]\nExecStart=/usr/lib/tarvo-agent/Agent --headless\n[Install]\nWantedBy=multi-user.target\n' \
    >"$old/lib/systemd/system/tarvo-agent.service"
  touch "$old/usr/lib/tarvo-agent/Agent" "$old/usr/include/agentkv/AgentKvAbi.h"
  dpkg-deb --root-owner-group -b "$old" "$r/tmp/tarvo-agent_1.55.deb" >/dev/null
}

scratch_root_checks() {
  local dir="$1" name
  local -A pid state=([plain]=/var/lib/tarvo-agent [demo]=/var/lib/tarvo-agent/demo)
  tmp="$2"
  r="$tmp/root"
  local wants="$r/etc/systemd/system/multi-user.target.wants"
  started=()
  trap 'for p in "${started[@]}"; do kill "$p" 2>/dev/null || true; done; wait' EXIT
  make_scratch_root
  ip link set lo up
  # An address of this host outside 127.0.0.0/8, where the fresh
  # installation must not listen.
  ip address add 192.0.2.1/32 dev lo
  # A first installation, even where this machine has the packages.
  if [[ "$(in_root dpkg-query -W -f='${db:Status-Status}' tarvo-agent 2>/dev/null)" != @(|not-installed) ]]; then
    dpkg_in_root -P tarvo-agent-gui libagentkv-dev tarvo-agent || return 0
  fi
  if in_root getent passwd tarvo-agent >/dev/null; then
    in_root deluser --quiet tarvo-agent
  fi
  if in_root getent group tarvo-agent >/dev/null; then
    in_root delgroup --quiet tarvo-agent
  fi
  rm -rf "$r/var/lib/tarvo-agent"
  mkdir "$r/tmp/debs"
  cp "$dir"/tarvo-agent_*.deb "$dir"/tarvo-agent-gui_*.deb "$dir"/libagentkv-dev_*.deb "$r/tmp/debs/"
  local -a debs=()
  # The order apt would unpack them in.
  for package in tarvo-agent tarvo-agent-gui libagentkv-dev; do
    debs+=("/$(cd "$r" && echo tmp/debs/"$package"_*.deb)")
  done

  dpkg_in_root -i "${debs[@]}" || return 0
  [[ "$(in_root getent passwd tarvo-agent | cut -d: -f6,7)" == /var/lib/tarvo-agent:/usr/sbin/nologin ]] ||
    fail "user tarvo-agent: $(in_root getent passwd tarvo-agent)"
  [[ " $(in_root id -nG tarvo-agent) " == *" dialout "* ]] || fail "tarvo-agent is not in dialout"
  for folder in /var/lib/tarvo-agent /var/lib/tarvo-agent/spool; do
    [[ "$(ownership $folder)" == "tarvo-agent:tarvo-agent 750" ]] || fail "$folder is $(ownership $folder)"
  done
  [[ "$(ownership /etc/tarvo-agent/Agent.ini)" == "root:tarvo-agent 640" ]] ||
    fail "Agent.ini is $(ownership /etc/tarvo-agent/Agent.ini)"
  [[ "$(readlink "$wants/tarvo-agentd.service")" == /lib/systemd/system/tarvo-agentd.service ]] ||
    fail "tarvo-agentd.service is not enabled"
  if find "$r/etc/systemd/system" -name 'tarvo-agentd@*' | grep . >&2; then
    fail "the template is enabled (above)"
  fi
  if command -v systemd-analyze >/dev/null; then
    if ! verify="$(systemd-analyze verify --man=no --root="$r" tarvo-agentd.service tarvo-agentd@demo.service 2>&1)" ||
      [[ -n "$verify" ]]; then
      fail "systemd-analyze verify: $verify"
    fi
  else
    fail "systemd-analyze is missing (scripts/setup.sh installs systemd)"
  fi

  # The plain unit with the shipped Agent.ini and the Maildir example, the
  # way the README sets it up.
  cp "$r/usr/share/doc/tarvo-agent/examples/agentkv-maildir.conf" "$r/etc/tarvo-agent/agentkv.conf"
  sed -i 's|^\[M602\]$|&\nCestaKeKonfiguraciMail602=/etc/tarvo-agent/agentkv.conf|' "$r/etc/tarvo-agent/Agent.ini"
  # An instance "demo" on a second gateway port with the IMAP example and a
  # site CA file, which the library only needs to be able to read.
  sed -e 's|^ListenPort=.*|ListenPort=1235|' -e 's|/var/lib/tarvo-agent/|/var/lib/tarvo-agent/demo/|' \
    -e 's|/etc/tarvo-agent/agentkv.conf|/etc/tarvo-agent/demo-agentkv.conf|' \
    "$r/etc/tarvo-agent/Agent.ini" >"$r/etc/tarvo-agent/demo.ini"
  grep -q '^ListenPort=1235' "$r/etc/tarvo-agent/demo.ini" || fail "the shipped Agent.ini has no ListenPort line"
  cp "$r/usr/share/doc/tarvo-agent/examples/agentkv-imap-smtp.conf" "$r/etc/tarvo-agent/demo-agentkv.conf"
  touch "$r/etc/tarvo-agent/site-ca.pem"
  in_root install -d -o tarvo-agent -g tarvo-agent -m 0750 /var/lib/tarvo-agent/demo/spool
  # An exchange simulator for each, run by the agents' user, as in the
  # README's example of two exchanges.
  in_root install -d -o tarvo-agent -g tarvo-agent /run/tarvo-sim
  for name in plain demo; do
    chroot "$r" setpriv --reuid=tarvo-agent --regid=tarvo-agent --init-groups \
      /usr/lib/tarvo-agent/exchange-sim "/run/tarvo-sim/$name" </dev/null >"$tmp/$name.sim" 2>&1 &
    started+=($!)
  done
  for name in plain demo; do
    for _ in $(seq 100); do
      [[ -L "$r/run/tarvo-sim/$name" ]] && break
      sleep 0.1
    done
  done
  sed -i 's|^Port=.*|Port=/run/tarvo-sim/plain:9600,N,8,1|' "$r/etc/tarvo-agent/Agent.ini"
  sed -i 's|^Port=.*|Port=/run/tarvo-sim/demo:9600,N,8,1|' "$r/etc/tarvo-agent/demo.ini"

  start_service tarvo-agentd.service '' plain
  pid[plain]=$service_pid
  start_service tarvo-agentd@.service demo demo
  pid[demo]=$service_pid
  for name in plain demo; do
    await_notice "$name" "${pid[$name]}" READY=1 || continue
    # The watchdog's pings, and the exchange's link in the status line.
    await_notice "$name" "${pid[$name]}" WATCHDOG=1
    await_notice "$name" "${pid[$name]}" 'STATUS=ústředna odpovídá; klientů TCP/IP: 0; Mail602: připraven'
    for line in '-OK- Otevření socketu TCP/IP' '-OK- Otevření sériového portu' '-OK- Inicializace Mail602'; do
      grep -qF -- "$line" "$tmp/$name.log" || fail "$name: no \"$line\" in its log: $(cat "$tmp/$name.log")"
    done
    [[ -d "$r${state[$name]}/spool/agentkv-spool" ]] ||
      fail "$name: the mail library made no spool in its state folder"
  done
  [[ "$(gateway_answer 127.0.0.1 1234)" == 00 ]] || fail "the plain unit's gateway did not answer GetUCT on 127.0.0.1:1234"
  [[ "$(gateway_answer 127.0.0.1 1235)" == 00 ]] || fail "the instance's gateway did not answer GetUCT on 127.0.0.1:1235"
  if (exec 3<>/dev/tcp/192.0.2.1/1234) 2>/dev/null; then
    fail "a fresh installation's gateway takes connections on 192.0.2.1, not on 127.0.0.1 only"
  fi
  for name in plain demo; do
    stop_service "$name" "${pid[$name]}"
  done

  echo billing >"$r/var/lib/tarvo-agent/DATA.NEW"
  dpkg_in_root -r tarvo-agent-gui libagentkv-dev tarvo-agent || return 0
  [[ -f "$r/etc/tarvo-agent/Agent.ini" ]] || fail "removal took the conffile Agent.ini"
  dpkg_in_root -P tarvo-agent || return 0
  [[ ! -e "$r/etc/tarvo-agent/Agent.ini" ]] || fail "purge left Agent.ini"
  [[ "$(cat "$r/var/lib/tarvo-agent/DATA.NEW" 2>/dev/null)" == billing ]] || fail "purge took the accounting file"
  in_root getent passwd tarvo-agent >/dev/null || fail "purge took the user that owns the accounting file"
  [[ ! -L "$wants/tarvo-agentd.service" ]] || fail "purge left the unit enabled"

  single_package_of_1_55
  dpkg_in_root -i /tmp/tarvo-agent_1.55.deb || return 0
  [[ -L "$wants/tarvo-agent.service" ]] || fail "the single package of 1.55 did not enable tarvo-agent.service"
  dpkg_in_root -i "${debs[@]}" || return 0
  [[ "$(in_root dpkg-query -S /usr/lib/tarvo-agent/Agent)" == "tarvo-agent-gui: /usr/lib/tarvo-agent/Agent" ]] ||
    fail "after the upgrade from 1.55 Agent is not tarvo-agent-gui's"
  [[ ! -e "$wants/tarvo-agent.service" && ! -L "$wants/tarvo-agent.service" ]] ||
    fail "the upgrade from 1.55 left the old unit tarvo-agent.service enabled"
  [[ -L "$wants/tarvo-agentd.service" ]] || fail "the upgrade from 1.55 did not enable tarvo-agentd.service"
}

if [[ "${1:-}" == --scratch-root ]]; then
  scratch_root_checks "$2" "$3"
  finish
  exit 0
fi

# ---------------------------------------------- 1. the packages as archives
dir="${1:?usage: scripts/check-package.sh DIR}"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
declare -A deb
for package in tarvo-agent tarvo-agent-gui libagentkv-dev; do
  found=("$dir/${package}"_*.deb)
  if ((${#found[@]} != 1)) || [[ ! -f "${found[0]}" ]]; then
    echo "check-package: not one package $package in $dir" >&2
    exit 1
  fi
  deb[$package]="${found[0]}"
  dpkg-deb -c "${found[0]}" |
    awk '{ line = $6; for (i = 7; i <= NF; i++) line = line " " $i; print substr($1, 1, 1), line }' >"$tmp/$package.contents"
done

expect() { # package type path [link target]
  grep -qxF -e "$2 ./$3${4:+ -> $4}" "$tmp/$1.contents" || fail "$1 lacks $2 ./$3${4:+ -> $4}"
}
only_under() { # package folders...
  local pattern
  pattern=" \./($(IFS='|'; echo "$*"))/"
  if grep -v '^d' "$tmp/$1.contents" | grep -vE "$pattern" >&2; then
    fail "$1 has files outside its folders (above)"
  fi
}
field() { dpkg-deb -f "${deb[$1]}" "$2"; }

version="$(dpkg-parsechangelog -l "$root/packaging/changelog" -S Version)"
for package in "${!deb[@]}"; do
  [[ "$(field "$package" Version)" == "$version" ]] || fail "$package's version is not the changelog's $version"
  expect "$package" - "usr/share/doc/$package/copyright"
  expect "$package" - "usr/share/doc/$package/changelog.Debian.gz"
done

doc=usr/share/doc/tarvo-agent
for file in usr/lib/tarvo-agent/tarvo-agentd usr/lib/tarvo-agent/exchange-sim usr/lib/tarvo-agent/libagentkv.so \
  etc/tarvo-agent/Agent.ini lib/systemd/system/tarvo-agentd.service lib/systemd/system/tarvo-agentd@.service \
  usr/share/man/man8/tarvo-agentd.8.gz $doc/README.md $doc/examples/agentkv-maildir.conf \
  $doc/examples/agentkv-imap-smtp.conf $doc/examples/tarvo-agentd.service.d/maildir-delivery.conf; do
  expect tarvo-agent - "$file"
done
expect tarvo-agent l usr/lib/tarvo-agent/Agent.ini /etc/tarvo-agent/Agent.ini
only_under tarvo-agent etc/tarvo-agent usr/lib/tarvo-agent lib/systemd/system usr/share/man/man8 $doc
expect tarvo-agent-gui - usr/lib/tarvo-agent/Agent
only_under tarvo-agent-gui usr/lib/tarvo-agent usr/share/doc/tarvo-agent-gui
expect libagentkv-dev - usr/include/agentkv/AgentKvAbi.h
only_under libagentkv-dev usr/include/agentkv usr/share/doc/libagentkv-dev
[[ "$(field libagentkv-dev Architecture)" == all ]] || fail "libagentkv-dev is not Architecture: all"

# The service links neither Qt Widgets nor Qt Gui; what it needs comes from
# dpkg-shlibdeps, libsystemd0 for its notifications among them.
depends="$(field tarvo-agent Depends)"
for needed in adduser libqt6core6 libqt6network6 libqt6serialport6 libsystemd0 libgmime-3.0-0 libcurl4 libmicrohttpd12; do
  [[ "$depends" == *"$needed"* ]] || fail "tarvo-agent's Depends lacks $needed: $depends"
done
[[ "$depends" != *libqt6gui6* && "$depends" != *libqt6widgets6* ]] ||
  fail "tarvo-agent depends on Qt Gui or Widgets: $depends"
[[ "$(field tarvo-agent-gui Depends)" == *"tarvo-agent (= $version)"* ]] ||
  fail "tarvo-agent-gui does not depend on tarvo-agent (= $version): $(field tarvo-agent-gui Depends)"
[[ "$(field tarvo-agent-gui Depends)" == *libqt6widgets6* ]] || fail "tarvo-agent-gui's Depends lacks libqt6widgets6"
[[ "$(field tarvo-agent-gui Recommends)" == fonts-liberation ]] || fail "tarvo-agent-gui does not recommend fonts-liberation"
for package in tarvo-agent-gui libagentkv-dev; do
  for relation in Breaks Replaces; do
    [[ "$(field $package $relation)" == "tarvo-agent (<< 1.55-1~)" ]] ||
      fail "$package takes files of the single package 1.55 without $relation: tarvo-agent (<< 1.55-1~)"
  done
done

dpkg-deb --ctrl-tarfile "${deb[tarvo-agent]}" | tar -x -C "$tmp" ./conffiles ./postinst ./prerm ./postrm
[[ "$(cat "$tmp/conffiles")" == /etc/tarvo-agent/Agent.ini ]] || fail "the conffiles are not Agent.ini alone"
for script in postinst prerm postrm; do
  sh -n "$tmp/$script" || fail "$script is no valid shell script"
done
# A start or stop that fails must not fail the package's configuration.
if grep -E '(deb-systemd-(helper|invoke)|systemctl) ' "$tmp/postinst" "$tmp/prerm" "$tmp/postrm" |
  grep -vE '\|\| true$|^[^:]*:\s*(if|for|#)|list-units' >&2; then
  fail "a systemd call of a maintainer script can fail the installation (above)"
fi

mkdir "$tmp/unpacked"
for package in "${!deb[@]}"; do
  dpkg-deb -x "${deb[$package]}" "$tmp/unpacked"
done
# Stripped of the compilers' notes; compressed without name or time.
for file in "$tmp"/unpacked/usr/lib/tarvo-agent/*; do
  if [[ ! -L "$file" ]] && readelf -S "$file" 2>/dev/null | grep -qF .comment; then
    fail "${file#"$tmp/unpacked"} has a .comment section"
  fi
done
while IFS= read -r -d '' file; do
  # Byte 3 holds the flag of a stored name, bytes 4 to 7 the time.
  [[ "$(od -An -tx1 -j3 -N5 "$file" | tr -d ' ')" == 0000000000 ]] || fail "${file#"$tmp/unpacked"} keeps a name or time"
done < <(find "$tmp/unpacked" -name '*.gz' -print0)
zcat "$tmp/unpacked/usr/share/man/man8/tarvo-agentd.8.gz" | grep -q '^\.TH "tarvo-agentd" "8"' ||
  fail "tarvo-agentd.8.gz is no manual page"

# The template is the plain unit but for the instance's settings file,
# working directory, state folder and home.
units="$tmp/unpacked/lib/systemd/system"
diff <(grep -v '^#' "$units/tarvo-agentd.service") <(grep -v '^#' "$units/tarvo-agentd@.service") |
  grep '^>' >"$tmp/template.diff" || true
cat >"$tmp/template.expected" <<'EOF'
> Description=Tarvo Agent %i: gateway, accounting and mail bridge of a Tarvo telephone exchange
> ExecStart=/usr/lib/tarvo-agent/tarvo-agentd --config /etc/tarvo-agent/%i.ini
> WorkingDirectory=/var/lib/tarvo-agent/%i
> StateDirectory=tarvo-agent/%i
> Environment=HOME=/var/lib/tarvo-agent/%i
EOF
diff "$tmp/template.expected" "$tmp/template.diff" >&2 || fail "the template differs from the plain unit otherwise (above)"
for key in 'ExecStart=/usr/lib/tarvo-agent/tarvo-agentd --config /etc/tarvo-agent/Agent.ini' 'Type=notify' \
  'WatchdogSec=30' 'User=tarvo-agent' 'SupplementaryGroups=dialout' 'WorkingDirectory=/var/lib/tarvo-agent' \
  'Restart=on-failure' 'NoNewPrivileges=yes' 'ProtectSystem=strict' 'PrivateTmp=yes' 'After=network-online.target'; do
  grep -qxF "$key" "$units/tarvo-agentd.service" || fail "tarvo-agentd.service lacks $key"
done

# The installation in namespaces of its own: mounts that vanish with it, and
# a network where port 1234 is free whatever runs on this machine.
if (($(id -u) != 0)) || ! unshare --mount --net true 2>/dev/null; then
  finish
  echo "check-package: SKIPPED the installation: it needs root and mount and network namespaces" >&2
  exit 77
fi
unshare --mount --net --propagation private bash "$0" --scratch-root "$dir" "$tmp" || failures=$((failures + 1))
finish
echo "check-package: the packages in $dir are fine"
