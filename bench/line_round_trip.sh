#!/usr/bin/env bash
# The round trip of a request the gateway passes to the exchange, through
# each kind of line at the same baud rate (9600, 8N1): the exchange
# simulator's pseudo-terminal opened as a device, and the same terminal
# behind ser2net as a raw TCP port and as a Telnet port with RFC 2217,
# each once without ser2net's character delay (what the network path
# itself adds) and once with it, as ser2net ships (it waits two characters'
# time, at least 1 ms, for more before it sends what came from the line). One
# client asks in a closed loop (each request waits for its answer), so the
# figures are the latency of one exchange request; the difference to the
# device is what the network line adds. A pseudo-terminal keeps no baud
# rate's pace, so none of the three waits for the wire.
#
#   bench/line_round_trip.sh BIN_DIR [SECONDS]
#
# BIN_DIR holds tarvo-agentd, exchange-sim and load_generator (scripts/bench.sh
# builds them in build/bench/bin). As root it runs in a network namespace of
# its own (the agent listens on the product's port 1234 there, whatever else
# runs), with one link-local address besides loopback, for ser2net looks its
# listening address up with AI_ADDRCONFIG. Prints one markdown table.
set -euo pipefail
bin="$(cd "${1:?usage: $0 BIN_DIR [SECONDS]}" && pwd)"
seconds="${2:-10}"
[[ "$seconds" =~ ^[0-9]+$ ]] && ((seconds >= 1 && seconds <= 3600)) || { echo "line_round_trip: SECONDS 1..3600" >&2; exit 2; }

if [[ "${LINE_BENCH_INSIDE:-}" != 1 ]] && (($(id -u) == 0)) && unshare --net true 2>/dev/null; then
  exec env LINE_BENCH_INSIDE=1 unshare --net bash -c '
    ip link set lo up
    ip link add benchline0 type veth peer name benchline1
    ip address add 169.254.78.1/32 dev benchline0
    ip link set benchline0 up
    ip link set benchline1 up
    exec "$0" "$@"' "$0" "$@"
fi

command -v ser2net >/dev/null || { echo "line_round_trip: ser2net is missing (scripts/setup.sh installs it)" >&2; exit 1; }
work="$(mktemp -d "${TMPDIR:-/tmp}/line-bench.XXXXXX")"
pids=()
stop_all() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  pids=()
}
cleanup() {
  stop_all
  rm -rf "$work"
}
trap cleanup EXIT

listening() { # port
  local hex
  hex="$(printf '%04X' "$1")"
  awk -v p=":$hex" '$4 == "0A" && substr($2, length($2) - 4) == p { found = 1 } END { exit !found }' \
    /proc/net/tcp /proc/net/tcp6 2>/dev/null
}
wait_listening() { # port
  local i
  for i in $(seq 100); do listening "$1" && return 0; sleep 0.1; done
  return 1
}
field() { # "key=value ..." key
  local kv
  for kv in $1; do [ "${kv%%=*}" = "$2" ] && { echo "${kv#*=}"; return; }; done
  echo "-"
}

# One line kind: simulator, ser2net where the line is a network one, the
# agent, and the client; prints the load generator's result line, and ends
# what it started.
measure() { # name kind port-value chardelay
  local dir="$work/$1" line
  shift
  mkdir -p "$dir"
  "$bin/exchange-sim" "$dir/exchange" </dev/null >"$dir/sim.log" 2>&1 &
  pids+=($!)
  for _ in $(seq 100); do [ -e "$dir/exchange" ] && break; sleep 0.1; done
  if [ "$1" != device ]; then
    local accepter="tcp,127.0.0.1,4001"
    [ "$1" = rfc2217 ] && accepter="telnet(rfc2217),$accepter"
    printf '%%YAML 1.1\n---\nconnection: &exchange\n  accepter: %s\n  connector: serialdev,%s,9600n81,local\n  options:\n    chardelay: %s\n' \
      "$accepter" "$dir/exchange" "$3" >"$dir/ser2net.yaml"
    ser2net -n -u -c "$dir/ser2net.yaml" -P "$dir/ser2net.pid" >"$dir/ser2net.log" 2>&1 &
    pids+=($!)
    wait_listening 4001 || { echo "result note=ser2net_did_not_listen"; stop_all; return; }
  fi
  # Every read passes to the exchange (no reply cache), nothing else polls,
  # and the log stays quiet.
  cat >"$dir/Agent.ini" <<INI
[Set]
Port=$2
MaxCache=0
ReadUct=0
[Log]
Com_In=0
Com_PureIn=0
TCP/IP_In=0
[Timer]
Interval=10
INI
  cp "$bin/tarvo-agentd" "$dir/"
  (cd "$dir" && exec ./tarvo-agentd) 2>"$dir/agent.log" &
  pids+=($!)
  wait_listening 1234 || { echo "result note=the_agent_did_not_listen"; stop_all; return; }
  line="$("$bin/load_generator" --port 1234 --request 000500 --clients 1 --duration "$seconds" \
    --timeout-ms 5000 --label "$1" 2>"$dir/load.err" | grep '^result ' || true)"
  echo "${line:-result note=no_result}"
  stop_all
}

declare -A results
names=(device tcp rfc2217 tcp-chardelay rfc2217-chardelay)
measure device device "$work/device/exchange:9600,N,8,1" false >"$work/device.result"
measure tcp tcp "tcp://127.0.0.1:4001:9600,N,8,1" false >"$work/tcp.result"
measure rfc2217 rfc2217 "rfc2217://127.0.0.1:4001:9600,N,8,1" false >"$work/rfc2217.result"
measure tcp-chardelay tcp "tcp://127.0.0.1:4001:9600,N,8,1" true >"$work/tcp-chardelay.result"
measure rfc2217-chardelay rfc2217 "rfc2217://127.0.0.1:4001:9600,N,8,1" true >"$work/rfc2217-chardelay.result"
for name in "${names[@]}"; do results[$name]="$(cat "$work/$name.result")"; done

added() { # kind key: its value less the device's
  awk -v a="$(field "${results[$1]}" "$2")" -v b="$(field "${results[device]}" "$2")" \
    'BEGIN { if (a == "-" || b == "-") print "-"; else printf "%+.1f", a - b }'
}
echo "Round trip of a request passed to the exchange (00 05 00, one client, closed loop, ${seconds} s each," \
  "9600 8N1), $(nproc) cores, load average $(cut -d' ' -f1 /proc/loadavg):"
echo
echo "| line | requests | req/s | p50 µs | p99 µs | max µs | p50 added µs | p99 added µs | errors/timeouts |"
echo "|---|---|---|---|---|---|---|---|---|"
for kind in "${names[@]}"; do
  r="${results[$kind]}"
  if [ "$(field "$r" note)" != "-" ]; then
    echo "| $kind | not measured: $(field "$r" note) | | | | | | | |"
    continue
  fi
  echo "| $kind | $(field "$r" completed) | $(field "$r" throughput_rps) | $(field "$r" p50_us) | $(field "$r" p99_us) |" \
    "$(field "$r" max_us) | $(added "$kind" p50_us) | $(added "$kind" p99_us) |" \
    "$(field "$r" errors)/$(field "$r" timeouts) |"
done
