#!/usr/bin/env bash
# The mail library runs threads of its own (the mailbox watcher and the
# sender) behind its entry points: builds it and its tests with
# ThreadSanitizer and runs them. Any report of a data race fails the run.
#
#   scripts/test-threads.sh [CTEST OPTIONS...]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
dir="$("$root/scripts/build.sh" threads | tail -n 1)"
# halt_on_error: a race ends its test with a failure, not only a report.
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$root/tests/agentkv/tsan.supp"
cd "$dir"
ctest --output-on-failure -j 2 -L mail_library "$@"
