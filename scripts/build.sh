#!/usr/bin/env bash
# Configures and builds one flavour of the agent: "run" (optimised), "test"
# (sanitizers, tests), "release" (fully optimised, with the tests) or
# "threads" (the mail library and its tests alone, with ThreadSanitizer). The
# project's own checks stop at any warning. Prints the build directory's path
# on the last line.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
flavour="${1:-run}"
targets=()
case "$flavour" in
  run)  dir="$root/build/run";  args=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DAGENT_TESTS=OFF) ;;
  test) dir="$root/build/test"; args=(-DCMAKE_BUILD_TYPE=Debug -DAGENT_SANITIZE=ON -DAGENT_TESTS=ON -DAGENT_WERROR=ON) ;;
  release) dir="$root/build/release"; args=(-DCMAKE_BUILD_TYPE=Release -DAGENT_TESTS=ON -DAGENT_WERROR=ON) ;;
  threads) dir="$root/build/threads"; targets=(--target agentkv_tests)
    args=(-DCMAKE_BUILD_TYPE=Debug -DAGENT_TSAN=ON -DAGENT_TESTS=ON -DAGENT_WERROR=ON -DAGENT_BENCH=OFF) ;;
  *) echo "usage: $0 run|test|release|threads" >&2; exit 2 ;;
esac
"$root/scripts/setup.sh"
# A compiler cache, where one is installed, makes a rebuild after a small
# change quick; a fresh machine builds without it.
if command -v ccache >/dev/null; then args+=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi
cmake -S "$root" -B "$dir" -G Ninja "${args[@]}" >/dev/null
cmake --build "$dir" -j "$(nproc)" "${targets[@]}" >&2
echo "$dir"
