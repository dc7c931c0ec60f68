#!/usr/bin/env bash
# Retakes the README's pictures: builds the test flavour and photographs the
# main window with a running log, the tray menu, the About box, the help
# window and each dialog (the Mail602 dialog's folder picker too) under a
# private X server (Xvfb, openbox, trayer), and the web console in headless
# chromium, normal and during an outage of the exchange.
# Writes docs/*.png.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
dir="$("$root/scripts/build.sh" test | tail -n 1)"
mkdir -p "$root/docs"
LSAN_OPTIONS="suppressions=$root/tests/lsan.supp" \
  "$dir/bin/doc_screenshots" "$root/docs" "$root/sim/demo.scenario"
"$dir/bin/doc_console_screenshots" "$root/docs" "$root/sim/demo.scenario"
