#!/usr/bin/env bash
# Configures and builds one flavour of the agent: "run" (optimised), "test"
# (sanitizers, tests) or "release" (fully optimised, with the tests). The
# project's own checks, "test" and "release", stop at any warning. Prints the
# build directory's path on the last line.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
flavour="${1:-run}"
case "$flavour" in
  run)  dir="$root/build/run";  args=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DAGENT_TESTS=OFF) ;;
  test) dir="$root/build/test"; args=(-DCMAKE_BUILD_TYPE=Debug -DAGENT_SANITIZE=ON -DAGENT_TESTS=ON -DAGENT_WERROR=ON) ;;
  release) dir="$root/build/release"; args=(-DCMAKE_BUILD_TYPE=Release -DAGENT_TESTS=ON -DAGENT_WERROR=ON) ;;
  *) echo "usage: $0 run|test|release" >&2; exit 2 ;;
esac
"$root/scripts/setup.sh"
cmake -S "$root" -B "$dir" -G Ninja "${args[@]}" >/dev/null
cmake --build "$dir" -j "$(nproc)" >&2
echo "$dir"
