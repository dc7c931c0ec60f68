#!/usr/bin/env bash
# Checks a built tarvo-agent package: its paths, the conffile, the
# maintainer scripts, the systemd unit (systemd-analyze verify), and that the
# agent unpacked from it starts headless and answers on the gateway (port
# 1234, 127.0.0.1 only).
#
#   scripts/check-package.sh DEB
set -euo pipefail

# Headless by its option, with a local gateway: GetUCT with accounting off for
# clients is answered with the single byte 0; SIGTERM ends it cleanly.
run_agent() {
  local tmp="$1" own_network="$2" dir="$1/root/usr/lib/tarvo-agent" pid answer
  if ((own_network)); then
    ip link set lo up
  fi
  rm "$dir/Agent.ini"
  printf '[Set]\r\nPort=%s/none:9600,N,8,1\r\nListenAddress=127.0.0.1\r\nUctFile=%s/DATA.NEW\r\n' "$tmp" "$tmp" \
    >"$dir/Agent.ini"
  (cd "$tmp" && exec env -u QT_QPA_PLATFORM -u AGENT_LOG_STDERR -u DISPLAY "$dir/tarvo-agentd" 2>"$tmp/agent.log") &
  pid=$!
  for _ in $(seq 100); do
    grep -q 'socketu TCP/IP' "$tmp/agent.log" 2>/dev/null && break
    sleep 0.1
  done
  if ! grep -q -- '-OK- Otevření socketu TCP/IP' "$tmp/agent.log"; then
    kill "$pid"
    echo "no gateway opened: $(cat "$tmp/agent.log")" >&2
    return 1
  fi
  answer="$(exec 3<>/dev/tcp/127.0.0.1/1234; printf '\004' >&3; timeout 5 head -c 1 <&3 | od -An -tx1 | tr -d ' ')"
  kill -TERM "$pid"
  if ! wait "$pid"; then
    echo "did not end cleanly on SIGTERM: $(cat "$tmp/agent.log")" >&2
    return 1
  fi
  if [[ "$answer" != 00 ]]; then
    echo "the gateway answered '$answer' to GetUCT, not 00" >&2
    return 1
  fi
}
if [[ "${1:-}" == --run-agent ]]; then
  run_agent "$2" "$3"
  exit
fi

deb="${1:?usage: scripts/check-package.sh DEB}"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
failures=0
fail() { echo "check-package: $*" >&2; failures=$((failures + 1)); }

dpkg-deb -c "$deb" | awk '{ line = $6; for (i = 7; i <= NF; i++) line = line " " $i; print substr($1, 1, 1), line }' \
  >"$tmp/contents"
expect() {  # type path [link target]
  grep -qxF -e "$1 ./$2${3:+ -> $3}" "$tmp/contents" || fail "missing $1 ./$2${3:+ -> $3}"
}
expect - usr/lib/tarvo-agent/Agent
expect - usr/lib/tarvo-agent/tarvo-agentd
expect - usr/lib/tarvo-agent/exchange-sim
expect l usr/lib/tarvo-agent/Agent.ini /etc/tarvo-agent/Agent.ini
expect - etc/tarvo-agent/Agent.ini
expect - lib/systemd/system/tarvo-agentd.service
expect - usr/include/agentkv/AgentKvAbi.h
expect - usr/share/doc/tarvo-agent/copyright
expect - usr/share/doc/tarvo-agent/changelog.gz
# The mail library sits beside the agent once the build has it.
if grep -q 'libagentkv\.so' "$tmp/contents"; then
  expect - usr/lib/tarvo-agent/libagentkv.so
fi
if grep -v '^d' "$tmp/contents" | grep -vE ' \./(etc/tarvo-agent|usr/lib/tarvo-agent|lib/systemd/system|usr/include/agentkv|usr/share/doc/tarvo-agent)/'; then
  fail "files outside the package's folders (above)"
fi

[[ "$(dpkg-deb -f "$deb" Version)" == 1.55 ]] || fail "version is not 1.55"
depends="$(dpkg-deb -f "$deb" Depends)"
for needed in adduser libqt6core6 libqt6network6 libqt6serialport6 libmicrohttpd12; do
  [[ "$depends" == *"$needed"* ]] || fail "Depends lacks $needed: $depends"
done
dpkg-deb --ctrl-tarfile "$deb" | tar -x -C "$tmp" ./conffiles ./postinst ./prerm ./postrm
grep -qx /etc/tarvo-agent/Agent.ini "$tmp/conffiles" || fail "Agent.ini is not a conffile"
grep -q 'adduser --system' "$tmp/postinst" || fail "postinst makes no system user"
grep -q 'tarvo-agent dialout' "$tmp/postinst" || fail "postinst does not put the user in dialout"
for script in postinst prerm postrm; do
  sh -n "$tmp/$script" || fail "$script is no valid shell script"
done

mkdir "$tmp/root"
dpkg-deb -x "$deb" "$tmp/root"
unit="$tmp/root/lib/systemd/system/tarvo-agentd.service"
for key in 'ExecStart=/usr/lib/tarvo-agent/tarvo-agentd --config /etc/tarvo-agent/Agent.ini' 'Type=notify' 'User=tarvo-agent' 'SupplementaryGroups=dialout' \
  'WorkingDirectory=/var/lib/tarvo-agent' 'Restart=on-failure' 'NoNewPrivileges=yes' 'ProtectSystem=strict' \
  'PrivateTmp=yes'; do
  grep -qxF "$key" "$unit" || fail "unit lacks $key"
done
# verify needs the unit's program where the unit says; check a copy pointing
# into the unpacked tree.
if command -v systemd-analyze >/dev/null; then
  sed "s|^ExecStart=/usr/lib/tarvo-agent/|ExecStart=$tmp/root/usr/lib/tarvo-agent/|" "$unit" \
    >"$tmp/tarvo-agentd.service"
  if ! verify="$(systemd-analyze verify --man=no "$tmp/tarvo-agentd.service" 2>&1)" || [[ -n "$verify" ]]; then
    fail "systemd-analyze verify: $verify"
  fi
else
  fail "systemd-analyze is missing (scripts/setup.sh installs systemd)"
fi

# The unpacked agent in a network namespace of its own, so an agent already
# running on this machine cannot hold its port; without namespaces it shares
# the machine's.
ns=()
if unshare -rn true 2>/dev/null; then
  ns=(unshare -rn)
elif unshare -n true 2>/dev/null; then
  ns=(unshare -n)
fi
"${ns[@]}" bash "$0" --run-agent "$tmp" "${#ns[@]}" || fail "the unpacked agent (above)"

if ((failures)); then
  echo "check-package: $failures failure(s) in $deb" >&2
  exit 1
fi
echo "check-package: $deb is fine"
