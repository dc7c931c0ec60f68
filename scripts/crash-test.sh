#!/usr/bin/env bash
# Kills the agent again and again while it downloads accounting lines from
# the exchange simulator, then counts what the exchange handed out against
# what the accounting file holds.
#
#   scripts/crash-test.sh [BIN_DIR]    (default: build/test/bin, built if missing)
#
# LINES lines (2000), WORST kills right after a line has left the exchange
# (10) and RANDOM_KILLS kills at random instants (25), in shuffled order. Prints
# a table; fails when a line was lost or doubled. Takes one to two minutes,
# so it is not part of the test suite.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bin="${1:-$root/build/test/bin}"
lines="${LINES:-2000}"
worst="${WORST:-10}"
random_kills="${RANDOM_KILLS:-25}"
[[ -x "$bin/Agent" && -x "$bin/exchange-sim" ]] || bin="$("$root/scripts/build.sh" test | tail -n 1)/bin"

work="$(mktemp -d /tmp/tarvo-crash.XXXXXX)"
sim_pid="" agent_pid=""
cleanup() {
  [[ -n "$agent_pid" ]] && kill -9 "$agent_pid" 2>/dev/null && wait "$agent_pid" 2>/dev/null
  [[ -n "$sim_pid" ]] && kill "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

cp "$bin/Agent" "$work/Agent"
printf '[Set]\r\nPort=%s:9600,N,8,1\r\nUctFile=%s\r\n[Timer]\r\nInterval=10\r\nMaxTick=5\r\nMaxError=1000\r\nURInterval=15\r\n' \
  "$work/exchange" "$work/DATA.NEW" >"$work/Agent.ini"

# The simulator outlives every agent; its commands come through a fifo.
for ((k = 1; k <= lines; k++)); do printf 'uct %05d 12:00 101 00420%06d 0:%02d\n' "$k" "$k" $((k % 60)); done \
  >"$work/lines.scenario"
mkfifo "$work/commands"
"$bin/exchange-sim" --handouts --scenario "$work/lines.scenario" "$work/exchange" <"$work/commands" >"$work/sim.log" &
sim_pid=$!
exec 3>"$work/commands"
until grep -q "type help for commands" "$work/sim.log"; do sleep 0.05; done

handed_out() { grep -c '^[0-9:.]* handed out #' "$work/sim.log" || true; }
start_agent() {
  QT_QPA_PLATFORM=offscreen AGENT_LOG_STDERR=1 "$work/Agent" 2>>"$work/agent.log" &
  agent_pid=$!
}
kill_agent() {
  kill -9 "$agent_pid" 2>/dev/null || true
  wait "$agent_pid" 2>/dev/null || true
}

# The kills in random order: w = worst instant, r = random instant.
kills=()
for ((k = 0; k < worst; k++)); do kills+=(w); done
for ((k = 0; k < random_kills; k++)); do kills+=(r); done
mapfile -t kills < <(printf '%s\n' "${kills[@]}" | shuf)

# Spread over the download: kill i comes once about i/(kills+1) of the lines are out.
started=$SECONDS
i=0
caught=0
for kind in "${kills[@]}"; do
  start_agent
  i=$((i + 1))
  target=$((i * lines / (${#kills[@]} + 1)))
  while (($(handed_out) < target)); do sleep 0.02; done
  sleep "$(printf '0.%03d' $((RANDOM % 300)))"
  if [[ $kind == w ]]; then
    # Right after the next line has left the exchange.
    grep -q -m 1 ' handed out #' < <(exec tail -n 0 -F "$work/sim.log" 2>/dev/null)
    kill_agent
    # Did the kill come before the line was stored?
    last_out="$(grep ' handed out #' "$work/sim.log" | tail -n 1 | sed 's/.*handed out #[0-9]* "\(.*\)"$/\1/')"
    grep -q -F -x "$last_out"$'\r' "$work/DATA.NEW" 2>/dev/null || caught=$((caught + 1))
  else
    kill_agent
  fi
done

# The last run takes what is left, then stops in order: once every line is
# stored, or nothing has moved for ten seconds.
start_agent
progress="" still=0
while ((still < 10)); do
  now="$(handed_out) $(wc -l <"$work/DATA.NEW" 2>/dev/null || echo 0)"
  read -r out_count stored_count <<<"$now"
  ((out_count >= lines && stored_count >= out_count)) && break
  if [[ $now == "$progress" ]]; then still=$((still + 1)); else still=0; fi
  progress=$now
  sleep 1
done
sleep 1
kill -TERM "$agent_pid"
wait "$agent_pid" || true
agent_pid=""
echo quit >&3
wait "$sim_pid" || true
sim_pid=""

out="$(grep '^[0-9:.]* handed out #' "$work/sim.log" | sed 's/.*handed out #[0-9]* "\(.*\)"$/\1/' | sort)"
file="$(tr -d '\r' <"$work/DATA.NEW" | sort)"
lost="$(comm -23 <(echo "$out" | sort -u) <(echo "$file" | sort -u) | grep -c . || true)"
doubled="$(echo "$file" | uniq -d -c | awk '{n += $1 - 1} END {print n + 0}')"
repeats="$(grep -c '<- #[0-9]*  05  |' "$work/sim.log" || true)"

printf '%-34s %8s\n' "accounting lines queued" "$lines"
printf '%-34s %8s\n' "kills right after a hand-out" "$worst"
printf '%-34s %8s\n' "  of them before the line was stored" "$caught"
printf '%-34s %8s\n' "kills at random instants" "$random_kills"
printf '%-34s %8s\n' "lines handed out" "$(echo "$out" | grep -c . || true)"
printf '%-34s %8s\n' "lines stored" "$(echo "$file" | grep -c . || true)"
printf '%-34s %8s\n' "lost" "$lost"
printf '%-34s %8s\n' "doubled" "$doubled"
printf '%-34s %8s\n' "RepUCT requests" "$repeats"
printf '%-34s %8s\n' "seconds" "$((SECONDS - started))"
((lost == 0 && doubled == 0))
