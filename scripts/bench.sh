#!/usr/bin/env bash
# Load benchmark of the agent's TCP gateway. Builds an optimised tree in
# build/bench, measures the benchmark's own minimal epoll server (this
# machine's ceiling) and then both programs of the agent (the service
# tarvo-agentd and the window program run headless) against the exchange
# simulator, each with its log mirrored to a pipe that is read, with the
# package's log switches and with every switch on, and prints one markdown
# table; then the mailbox cycle, the round trip through each kind of line
# (device, ser2net raw and RFC 2217), the window under load and the status
# endpoint under attack. See bench/README.md for the columns.
#
# Environment (all optional):
#   BENCH_SECONDS=10        measured seconds per load run
#   BENCH_IDLE_SECONDS=60   how long the idle agent's CPU use is watched
#   BENCH_TIMEOUT_MS=2000   an answer later than this counts as a timeout
#   BENCH_RATE=10000        open-loop offered requests per second (100 clients)
#   BENCH_MINIMAL_PORT=23456  port of the minimal server (loopback only)
#   BENCH_KEEP=1            keep the working directory with every log
#   BENCH_BIN=dir           measure the programs of another build (its
#                           tarvo-agentd and Agent; they must listen on 1234)
#   BENCH_MAIL_SECONDS=33   measured seconds of the open-loop runs with and
#                           without mailbox cycles (one every 11 s)
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
dir="$root/build/bench"
bin="$dir/bin"
agent_port=1234 # fixed in the product

number_in() { # value min max name: accepts a whole number in range or exits
  if ! [[ "$1" =~ ^[0-9]+$ ]] || (( 10#$1 < $2 || 10#$1 > $3 )); then
    echo "bench: $4 must be a whole number from $2 to $3 (got '$1')" >&2
    exit 2
  fi
}
seconds="${BENCH_SECONDS:-10}";           number_in "$seconds" 1 3600 BENCH_SECONDS
idle_seconds="${BENCH_IDLE_SECONDS:-60}"; number_in "$idle_seconds" 1 3600 BENCH_IDLE_SECONDS
timeout_ms="${BENCH_TIMEOUT_MS:-2000}";   number_in "$timeout_ms" 1 600000 BENCH_TIMEOUT_MS
rate="${BENCH_RATE:-10000}";              number_in "$rate" 1 1000000 BENCH_RATE
minimal_port="${BENCH_MINIMAL_PORT:-23456}"; number_in "$minimal_port" 1 65535 BENCH_MINIMAL_PORT
mail_seconds="${BENCH_MAIL_SECONDS:-33}"; number_in "$mail_seconds" 1 3600 BENCH_MAIL_SECONDS
clk_tck="$(getconf CLK_TCK)"

say() { echo "bench: $*" >&2; }

# ---- processes: every one started is remembered and ended on the way out ----

work="$(mktemp -d "${TMPDIR:-/tmp}/agent-bench.XXXXXX")"
pids=()

started() { pids+=("$1"); }

# Once reaped, a pid may be handed to a stranger: it leaves the list then.
forget() {
  local pid kept=()
  for pid in "${pids[@]}"; do [ "$pid" = "$1" ] || kept+=("$pid"); done
  pids=("${kept[@]}")
}

alive() { # pid: running (an exited child not yet reaped is a zombie, "Z")
  local stat
  stat="$(cat "/proc/$1/stat" 2>/dev/null)" || return 1
  stat="${stat##*) }"
  [ "${stat:0:1}" != Z ]
}

stop_pid() { # pid: asks it to end, then insists, then reaps it
  local pid="$1" i
  if alive "$pid"; then
    kill -TERM "$pid" 2>/dev/null || true
    for i in $(seq 50); do
      alive "$pid" || break
      sleep 0.1
    done
    kill -KILL "$pid" 2>/dev/null || true
  fi
  wait "$pid" 2>/dev/null || true
  forget "$pid"
}

# A sleep that a signal cuts short: bash runs its traps only between
# commands, and a foreground sleep would hold them back until it ends.
pause() { # seconds
  local p
  sleep "$1" &
  p=$!
  started "$p"
  wait "$p" || true
  forget "$p"
}

stop_all() {
  local pid
  for pid in "${pids[@]}"; do stop_pid "$pid"; done
}

cleanup() {
  stop_all
  if [ "${BENCH_KEEP:-0}" = 1 ]; then
    say "logs kept in $work"
  else
    rm -rf "$work"
  fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# ---- measuring a process ----------------------------------------------------

cpu_ticks() { # pid: user+sys clock ticks so far
  local stat
  stat="$(cat "/proc/$1/stat" 2>/dev/null)" || { echo 0; return; }
  stat="${stat##*) }" # the command name may hold spaces and parentheses
  read -r -a f <<<"$stat"
  echo $(( f[11] + f[12] )) # utime and stime, fields 14 and 15
}

peak_kib() { # pid: VmHWM in KiB
  awk '/^VmHWM:/ { print $2 }' "/proc/$1/status" 2>/dev/null || echo 0
}

reset_peak() { # pid: restarts VmHWM from the current size so each run has its own peak
  echo 5 >"/proc/$1/clear_refs" 2>/dev/null || true
}

now_ns() { date +%s%N; }

# Inodes of the sockets listening on a TCP port (IPv4 or IPv6).
listening_inodes() { # port
  local hex
  hex="$(printf '%04X' "$1")"
  cat /proc/net/tcp /proc/net/tcp6 2>/dev/null |
    awk -v p=":$hex" '$4 == "0A" && substr($2, length($2) - 4) == p { print $10 }'
}

port_taken() { [ -n "$(listening_inodes "$1")" ]; }

# Whether process pid itself holds the listening socket, so a stranger's
# server on the same port is never measured by mistake.
listens_on() { # pid port
  local inode
  for inode in $(listening_inodes "$2"); do
    find "/proc/$1/fd" -lname "socket:\[$inode\]" 2>/dev/null | grep -q . && return 0
  done
  return 1
}

wait_listening() { # pid port: up to 10 s
  local i
  for i in $(seq 100); do
    alive "$1" || return 1
    listens_on "$1" "$2" && return 0
    sleep 0.1
  done
  return 1
}

field() { # "key=value ..." key: the value, or "-"
  local kv
  for kv in $1; do
    if [ "${kv%%=*}" = "$2" ]; then echo "${kv#*=}"; return; fi
  done
  echo "-"
}

seconds_of() { awk -v n="$1" -v d="$2" 'BEGIN { printf "%.2f", n / d }'; } # count divisor

# ---- results ----------------------------------------------------------------

# One row per measurement, in the order taken: rows[i] is "name", what[name]
# is "server | request | log | load", results[name] is "key=value ...": the
# generator's line plus the server's CPU time, wall time and peak memory.
rows=()
declare -A what=() results=()

add_row() { # name description result
  rows+=("$1")
  what[$1]="$2"
  results[$1]="$3"
}

usage_since() { # pid ticks0 ns0: cpu_s, wall_s and peak_kib since then
  echo "cpu_s=$(seconds_of $(($(cpu_ticks "$1") - $2)) "$clk_tck") wall_s=$(seconds_of $(($(now_ns) - $3)) 1e9) peak_kib=$(peak_kib "$1")"
}

# Runs the load generator against the server with pid and records a row.
measure() { # name description pid generator-args...
  local name="$1" description="$2" pid="$3" c0 t0 line gen
  shift 3
  reset_peak "$pid"
  c0="$(cpu_ticks "$pid")"; t0="$(now_ns)"
  "$bin/load_generator" --label "$name" --timeout-ms "$timeout_ms" "$@" >"$work/$name.out" 2>"$work/$name.err" &
  gen=$!
  started "$gen"
  wait "$gen" || true
  forget "$gen"
  line="$(grep '^result ' "$work/$name.out" || true)"
  add_row "$name" "$description" "${line:-note=the load generator failed} $(usage_since "$pid" "$c0" "$t0")"
  say "$name: $(field "$line" throughput_rps) req/s, p99 $(field "$line" p99_us) us," \
    "errors $(field "$line" errors), timeouts $(field "$line" timeouts)"
}

# The three loads every server gets: closed loop at 100 and 1,000 clients,
# open loop at the fixed rate over 100 clients.
load_set() { # name-prefix "server | request | log" pid port request-hex
  local p="$1" d="$2" pid="$3" args=(--port "$4" --request "$5" --duration "$seconds")
  measure "$p-closed100" "$d | closed" "$pid" "${args[@]}" --clients 100
  measure "$p-closed1000" "$d | closed" "$pid" "${args[@]}" --clients 1000
  measure "$p-open" "$d | open ${rate}/s" "$pid" "${args[@]}" --clients 100 --mode open --rate "$rate"
}

# ---- build ------------------------------------------------------------------

"$root/scripts/setup.sh"
say "building in $dir"
cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DAGENT_TESTS=OFF -DAGENT_BENCH=ON >/dev/null
cmake --build "$dir" -j 2 --target minimal_server load_generator >&2
agent_missing=""
# The agent and the simulator are built too, but a failure there still lets
# the ceiling be measured.
if ! cmake --build "$dir" -j 2 --target tarvo-agentd Agent exchange-sim mail_sync_bench synthetic_agentkv \
  window_bench status_attack_bench >&2; then
  agent_missing="the agent or exchange-sim did not build"
fi
agent_dir="${BENCH_BIN:-$bin}"
for f in "$agent_dir/tarvo-agentd" "$agent_dir/Agent" "$bin/exchange-sim"; do
  [ -x "$f" ] || agent_missing="$f is missing"
done
# The log switches the Debian package ships.
package_log="$(awk '/^\[/ { inlog = ($0 ~ /^\[Log\]/) } inlog && /^[A-Za-z]/' "$root/packaging/Agent.ini")"
every_switch="[Log]
Com_In=1
Com_PureIn=1
Com_Out=1
Com_LocOut=1
TCP/IP_In=1
TCP/IP_Out=1
Extent=1"

# ---- the machine's ceiling --------------------------------------------------

load_at_start="$(cut -d' ' -f1 /proc/loadavg)"

if port_taken "$minimal_port"; then
  say "port $minimal_port is taken; choose another with BENCH_MINIMAL_PORT"
  exit 1
fi
"$bin/minimal_server" --port "$minimal_port" --seconds 3600 >"$work/minimal.log" 2>&1 &
minimal_pid=$!
started "$minimal_pid"
wait_listening "$minimal_pid" "$minimal_port" || { say "the minimal server did not start"; exit 1; }
load_set minimal "minimal server | 001600 | -" "$minimal_pid" "$minimal_port" 001600
stop_pid "$minimal_pid"

# ---- the agent --------------------------------------------------------------

# Starts the simulator and one of the agent's programs in a fresh directory,
# its log mirrored to a pipe that a reader empties; sets agent_pid. With a
# mail library it goes beside the agent, and the exchange has 56 lines.
start_agent() { # directory program ("service" or "window") log ("package" or "every") [mail-library]
  local adir="$1" program="$2" log i sim_args=()
  log="$([ "$3" = every ] && echo "$every_switch" || echo "$package_log")"
  mkdir -p "$adir"
  cp "$agent_dir/tarvo-agentd" "$agent_dir/Agent" "$adir/"
  if [ -n "${4:-}" ]; then
    cp "$4" "$adir/libagentkv.so"
    echo "lines $(seq -s ' ' 101 156)" >"$adir/lines.scenario"
    sim_args=(--scenario "$adir/lines.scenario")
  else
    cp "$agent_dir"/libagentkv.so* "$adir/" 2>/dev/null || true
  fi
  cat >"$adir/Agent.ini" <<INI
[Set]
Port=$adir/exchange:9600,N,8,1
$log
INI
  "$bin/exchange-sim" "${sim_args[@]}" "$adir/exchange" </dev/null >"$adir/sim.log" 2>&1 &
  started $!
  for i in $(seq 100); do [ -e "$adir/exchange" ] && break; sleep 0.1; done
  [ -e "$adir/exchange" ] || { say "exchange-sim made no link (see $adir/sim.log)"; return 1; }
  mkfifo "$adir/log.pipe"
  cat "$adir/log.pipe" >"$adir/agent.log" &
  started $!
  if [ "$program" = service ]; then
    (cd "$adir" && exec ./tarvo-agentd) 2>"$adir/log.pipe" &
  else
    (cd "$adir" && exec ./Agent --headless) 2>"$adir/log.pipe" &
  fi
  agent_pid=$!
  started "$agent_pid"
  wait_listening "$agent_pid" "$agent_port" || { say "the agent is not listening on $agent_port (see $adir/agent.log)"; return 1; }
}

# One request, so that the agent holds what answers the rest; the line
# status needs a second to come back through the agent's own polling, which
# the request switched on.
prime() { # request-hex: succeeds once it was answered
  local line
  line="$("$bin/load_generator" --port "$agent_port" --request "$1" --clients 1 --duration 0 --warmup 0 \
    --timeout-ms 5000 --label prime 2>/dev/null | grep '^result ' || true)"
  pause 1
  [ "$(field "$line" completed)" = 1 ]
}

idle_row() { # pid: CPU over idle_seconds with no client, only the agent's own timers
  local c0 t0
  say "watching the idle service for $idle_seconds s"
  pause 2 # start-up work is not idling
  c0="$(cpu_ticks "$1")"; t0="$(now_ns)"
  pause "$idle_seconds"
  add_row agent-idle "service | none | package | idle, default timers" "idle=1 $(usage_since "$1" "$c0" "$t0")"
}

agent_rows() { # program ("service" or "window") log ("package" or "every")
  local program="$1" log="$2" name="agent-$1-$2" label
  label="$program | line status 001600 | $log"
  if ! start_agent "$work/$name" "$program" "$log"; then
    add_row "$name" "$label | -" "note=did not start"
  else
    [ "$program-$log" = service-package ] && idle_row "$agent_pid"
    if ! prime 001600; then
      add_row "$name" "$label | -" "note=no answer to the priming request"
    else
      load_set "$name" "$label" "$agent_pid" "$agent_port" 001600
    fi
  fi
  stop_all
}

# Line status at the open-loop rate while the mail bridge runs its mailbox
# cycle every 11 s over the synthetic library (2,000 users, 200,000
# messages, 1,000 changes a cycle), and the same without a mail library.
mail_rows() {
  local mail library
  for mail in without with; do
    library=""
    [ "$mail" = with ] && library="$dir/synthetic/libagentkv.so"
    if ! start_agent "$work/agent-mail-$mail" service package "$library"; then
      add_row "agent-mail-$mail" "service | line status 001600 | package | -" "note=did not start"
    elif ! prime 001600; then
      add_row "agent-mail-$mail" "service | line status 001600 | package | -" "note=no answer to the priming request"
    else
      measure "agent-mail-$mail" "service, 56 lines, $mail mailbox cycles | line status 001600 | package | open ${rate}/s" \
        "$agent_pid" --port "$agent_port" --request 001600 --duration "$mail_seconds" --clients 100 --mode open \
        --rate "$rate"
    fi
    stop_all
  done
}

# Another developer's test may hold the product port for a while.
for i in $(seq 60); do
  port_taken "$agent_port" || break
  [ "$i" = 1 ] && say "port $agent_port is taken; waiting up to a minute for it"
  sleep 1
done
if [ -n "$agent_missing" ]; then
  add_row agent "agent | - | - | -" "note=not run: $agent_missing"
elif port_taken "$agent_port"; then
  add_row agent "agent | - | - | -" "note=not run: port $agent_port is taken by another program"
else
  agent_rows service package
  agent_rows service every
  agent_rows window package
  agent_rows window every
  mail_rows
fi

# ---- the table ----------------------------------------------------------------

ratio() { # value reference
  awk -v a="$1" -v b="$2" 'BEGIN { if (a == "-" || b == "-" || b + 0 == 0) print "-"; else printf "%.2f", a / b }'
}
mib() { awk -v k="$1" 'BEGIN { if (k == "-") print "-"; else printf "%.1f", k / 1024 }'; }
percent() { awk -v c="$1" -v w="$2" 'BEGIN { if (c == "-" || w + 0 == 0) print "-"; else printf "%.2f", 100 * c / w }'; }

# Other work on the machine skews every figure; the load averages show it.
echo
echo "Load benchmark: $(nproc) cores, ${seconds} s per run, open loop ${rate} req/s over 100 clients," \
  "$(date -u '+%Y-%m-%d %H:%M UTC'), load average at start $load_at_start, at end $(cut -d' ' -f1 /proc/loadavg)"
echo
echo "| server | request | log | load | clients held/served | req/s | req/s ×min | p50 µs | p99 µs | max µs | p99 ×min | errors/timeouts/unfinished | CPU s | CPU % | peak MiB |"
echo "|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|"
for name in "${rows[@]}"; do
  r="${results[$name]}"
  usage="$(field "$r" cpu_s) | $(percent "$(field "$r" cpu_s)" "$(field "$r" wall_s)") | $(mib "$(field "$r" peak_kib)")"
  if [ "$(field "$r" note)" != "-" ]; then
    echo "| ${what[$name]} | ${r#note=} | | | | | | | | | | |"
  elif [ "$(field "$r" idle)" = 1 ]; then
    echo "| ${what[$name]} | - | - | - | - | - | - | - | - | $usage |"
  else
    ref="${results[minimal-${name##*-}]:-}" # the ceiling under the same load
    tput="$(field "$r" throughput_rps)"
    p99="$(field "$r" p99_us)"
    tratio="-"; pratio="-"
    if [ "${name%%-*}" = agent ] && [ -n "$ref" ]; then
      tratio="$(ratio "$tput" "$(field "$ref" throughput_rps)")"
      pratio="$(ratio "$p99" "$(field "$ref" p99_us)")"
    fi
    echo "| ${what[$name]} | $(field "$r" connected)/$(field "$r" clients_served) | $tput | $tratio |" \
      "$(field "$r" p50_us) | $p99 | $(field "$r" max_us) | $pratio |" \
      "$(field "$r" errors)/$(field "$r" timeouts)/$(field "$r" unfinished) | $usage |"
  fi
done

echo
echo "Mailbox cycle of the mail bridge, in-process (bench/mail_sync_bench.cpp, 2,000 users, 200,000 messages," \
  "1,000 changes a cycle, 56 lines):"
echo
"$bin/mail_sync_bench" "$dir/synthetic/libagentkv.so" 200

# The line to the exchange through a terminal server (ser2net, raw and
# RFC 2217) against the device itself: the round trip of one request.
echo
if [ -n "$agent_missing" ]; then
  echo "Round trip through each kind of line: not run: $agent_missing."
else
  "$root/bench/line_round_trip.sh" "$bin" "$seconds" 2>"$work/line.err" || say "line_round_trip failed (see $work/line.err)"
fi

# The window on a private X server where Xvfb is installed, else offscreen.
echo
window_env=(QT_QPA_PLATFORM=offscreen)
if command -v Xvfb >/dev/null; then
  for display in $(seq 90 99); do
    [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ] || break
  done
  Xvfb ":$display" -screen 0 1024x768x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
  started $!
  for i in $(seq 50); do [ -e "/tmp/.X11-unix/X$display" ] && break; sleep 0.1; done
  window_env=(DISPLAY=":$display" QT_QPA_PLATFORM=xcb)
fi
if [ -n "$agent_missing" ]; then
  echo "Window under load: not run: $agent_missing."
else
  env "${window_env[@]}" "$bin/window_bench" "$seconds" "$rate" 2>"$work/window.err" || say "window_bench failed (see $work/window.err)"
fi

# The service's status endpoint under attack while a client asks on the
# gateway (bench/status_attack_bench.cpp), on the product port.
echo
echo "The gateway while the status endpoint is attacked (${seconds} s before, during and after):"
echo
if [ -n "$agent_missing" ]; then
  echo "not run: $agent_missing."
elif port_taken "$agent_port"; then
  echo "not run: port $agent_port is taken by another program."
else
  echo '```'
  AGENT_BIN_DIR="$agent_dir" QT_QPA_PLATFORM=offscreen "$bin/status_attack_bench" "$((seconds * 1000))" \
    2>"$work/status-attack.err" || say "status_attack_bench failed (see $work/status-attack.err)"
  echo '```'
fi
