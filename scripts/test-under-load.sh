#!/usr/bin/env bash
# The test suite on a busy machine: builds as the test command does, starts
# six CPU-bound processes of the test's own priority beside it (LOAD_PROCESSES
# sets how many), runs the whole suite once and then the process tests three
# times over, and prints what passed. A test that decides on behaviour passes
# here as it does on a quiet machine.
#
#   scripts/test-under-load.sh [CTEST OPTIONS...]   (added to both runs)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
load="${LOAD_PROCESSES:-6}"
[[ "$load" =~ ^[0-9]+$ && "$load" -le 64 ]] || { echo "test-under-load: LOAD_PROCESSES 0..64" >&2; exit 2; }

dir="$("$root/scripts/build.sh" test | tail -n 1)"
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:strict_string_checks=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

spinners=()
stop_load() {
  local pid
  for pid in "${spinners[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${spinners[@]}"; do wait "$pid" 2>/dev/null || true; done
  spinners=()
}
trap stop_load EXIT
for ((i = 0; i < load; i++)); do
  bash -c 'while :; do :; done' &
  spinners+=("$!")
done
echo "test-under-load: $load CPU-bound processes beside the tests on $(nproc) cores" >&2

cd "$dir"
status=0
whole="$(mktemp)"
process="$(mktemp)"
ctest --output-on-failure -j 2 "$@" 2>&1 | tee "$whole" >&2 || status=1
ctest --output-on-failure -j 2 -R process_test --repeat until-fail:3 "$@" 2>&1 | tee "$process" >&2 || status=1
stop_load

summary() { # title log
  echo "== $1"
  grep -E '^[0-9]+% tests passed|^Total Test time|\*\*\*|Failed|Timeout|Not Run' "$2" || true
}
summary "whole suite, once" "$whole"
summary "process tests, three times over (--repeat until-fail:3)" "$process"
rm -f "$whole" "$process"
exit "$status"
