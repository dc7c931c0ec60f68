#!/usr/bin/env bash
# Soak run: the agent (optimised build, headless, fast timers) against the
# exchange simulator, which misbehaves at random (silence, late answers, bad
# CRC, broken stuffing, garbage, the device pulled away and back), while
# clients connect, ask, half-close, never read and vanish. At the end the
# agent is stopped with SIGTERM. Prints one markdown table: faults injected,
# requests answered, clients and how they ended, the agent's RSS and open
# descriptors at start and end, and its exit.
#
# Environment (optional): SOAK_SECONDS=3600, SOAK_LANES=8 (parallel clients),
# SOAK_KEEP=1 keeps the working directory with the agent's log.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
dir="$root/build/bench"
bin="$dir/bin"
seconds="${SOAK_SECONDS:-3600}"
lanes="${SOAK_LANES:-8}"
[[ "$seconds" =~ ^[0-9]+$ && "$seconds" -ge 30 ]] || { echo "soak: SOAK_SECONDS must be 30 or more" >&2; exit 2; }
[[ "$lanes" =~ ^[0-9]+$ && "$lanes" -ge 1 && "$lanes" -le 200 ]] || { echo "soak: SOAK_LANES 1..200" >&2; exit 2; }
say() { echo "soak: $*" >&2; }

"$root/scripts/setup.sh"
cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DAGENT_TESTS=OFF -DAGENT_BENCH=ON >/dev/null
cmake --build "$dir" -j 2 --target Agent exchange-sim soak_clients >&2

work="$(mktemp -d "${TMPDIR:-/tmp}/agent-soak.XXXXXX")"
sim_pid=""; agent_pid=""; clients_pid=""
cleanup() {
  for pid in $clients_pid $agent_pid $sim_pid; do kill -KILL "$pid" 2>/dev/null || true; done
  exec 3>&- 2>/dev/null || true
  if [ "${SOAK_KEEP:-0}" = 1 ]; then say "kept $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

for i in $(seq 60); do
  ss -ltn 2>/dev/null | grep -q ':1234 ' || break
  [ "$i" = 1 ] && say "port 1234 is taken; waiting up to a minute"
  sleep 1
done

cp "$bin/Agent" "$work/Agent"
cat >"$work/Agent.ini" <<INI
[Set]
Port=$work/exchange:9600,N,8,1
MaxCache=50
ReadUct=1
SendUct=1
UctFile=$work/DATA.NEW
[Log]
Com_In=1
Com_PureIn=0
TCP/IP_In=0
[Timer]
Interval=20
MaxTick=10
MaxError=3
MaxErrorTick=50
URInterval=300
ANInterval=200
INI
{
  echo "lines $(seq -s ' ' 101 156)"
  for k in $(seq 2000); do echo "uct 12.12.26 10:00 101 0042022400$(printf '%04d' "$k") 00:00:01"; done
} >"$work/scenario"

mkfifo "$work/sim.in"
exec 3<>"$work/sim.in"
start_sim() {
  "$bin/exchange-sim" --scenario "$work/scenario" "$work/exchange" <"$work/sim.in" >/dev/null 2>&1 &
  sim_pid=$!
  for _ in $(seq 50); do [ -e "$work/exchange" ] && return 0; sleep 0.1; done
  say "exchange-sim made no link"; exit 1
}
sim_say() { echo "$1" >&3; }

start_sim
(cd "$work" && QT_QPA_PLATFORM=offscreen AGENT_LOG_STDERR=1 exec ./Agent) 2>"$work/agent.log" >/dev/null &
agent_pid=$!
for _ in $(seq 100); do ss -ltn | grep -q ':1234 ' && break; sleep 0.1; done

rss() { awk '/^VmRSS:/ { print $2 }' "/proc/$agent_pid/status" 2>/dev/null || echo -; }
fds() { ls "/proc/$agent_pid/fd" 2>/dev/null | wc -l; }
sleep 5
rss_start="$(rss)"; fds_start="$(fds)"; rss_max="$rss_start"; fds_max="$fds_start"

"$bin/soak_clients" 1234 "$seconds" "$lanes" >"$work/clients.out" 2>&1 &
clients_pid=$!

declare -A faults=()
end=$((SECONDS + seconds))
while [ "$SECONDS" -lt "$end" ] && kill -0 "$agent_pid" 2>/dev/null; do
  sleep $((2 + RANDOM % 6))
  case $((RANDOM % 7)) in
    0) sim_say silent; sleep $((1 + RANDOM % 4)); sim_say resume; faults[silence]=$((${faults[silence]:-0} + 1)) ;;
    1) sim_say "late 300"; sleep 2; sim_say "late 0"; faults[late]=$((${faults[late]:-0} + 1)) ;;
    2) sim_say "crc on"; sleep 1; sim_say "crc off"; faults[crc]=$((${faults[crc]:-0} + 1)) ;;
    3) sim_say "stuffing on"; sleep 1; sim_say "stuffing off"; faults[stuffing]=$((${faults[stuffing]:-0} + 1)) ;;
    4) sim_say "garbage on"; sleep 1; sim_say "garbage off"; faults[garbage]=$((${faults[garbage]:-0} + 1)) ;;
    5) sim_say "bytewise on"; sleep 1; sim_say "bytewise off"; faults[bytewise]=$((${faults[bytewise]:-0} + 1)) ;;
    6) kill -TERM "$sim_pid"; wait "$sim_pid" 2>/dev/null || true; sleep $((1 + RANDOM % 5)); start_sim
       faults[device-loss]=$((${faults[device-loss]:-0} + 1)) ;;
  esac
  r="$(rss)"; f="$(fds)"
  [[ "$r" =~ ^[0-9]+$ ]] && [ "$r" -gt "$rss_max" ] && rss_max="$r"
  [[ "$f" =~ ^[0-9]+$ ]] && [ "$f" -gt "$fds_max" ] && fds_max="$f"
done
wait "$clients_pid" 2>/dev/null || true
clients_pid=""
sleep 3
rss_end="$(rss)"; fds_end="$(fds)"
alive=yes; kill -0 "$agent_pid" 2>/dev/null || alive=no
kill -TERM "$agent_pid" 2>/dev/null || true
exit_code=-; wait "$agent_pid" && exit_code=0 || exit_code=$?
agent_pid=""

count() { grep -c -- "$1" "$work/agent.log" || true; }
field() { tr ' ' '\n' <"$work/clients.out" | awk -F= -v k="$1" '$1 == k { print $2 }'; }

echo
echo "Soak: ${seconds} s, ${lanes} client lanes, $(nproc) cores, $(date -u '+%Y-%m-%d %H:%M UTC')"
echo
echo "| measure | value |"
echo "|---|---|"
for f in "${!faults[@]}"; do echo "| fault injected: $f | ${faults[$f]} |"; done
echo "| agent alive at the end | $alive |"
echo "| agent exit on SIGTERM | $exit_code |"
echo "| RSS KiB start / max / end | $rss_start / $rss_max / $rss_end |"
echo "| descriptors start / max / end | $fds_start / $fds_max / $fds_end |"
for k in connected refused answered half_closed_answered never_read vanished closed_by_agent unanswered; do
  echo "| clients: $k | $(field "$k") |"
done
echo "| log: port lost | $(count 'Ztráta sériového portu') |"
echo "| log: port opened | $(count 'Otevření sériového portu') |"
echo "| log: exchange unreachable | $(count 'Ústředna není dostupná') |"
echo "| log: link restored | $(count 'Obnova komunikace s ústřednou') |"
echo "| log: accounting lines stored | $(wc -l <"$work/DATA.NEW" 2>/dev/null || echo 0) |"
echo "| log: !Err lines | $(count '!Err') |"
echo
echo "Distinct !Err texts (numbers stripped):"
grep -o -- '!Err .*' "$work/agent.log" | sed 's/[0-9]\+/N/g' | sort | uniq -c | sort -rn | head -20
