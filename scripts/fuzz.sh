#!/usr/bin/env bash
# Builds the fuzz targets with clang's libFuzzer (in build/fuzz, apart from
# the other builds) and fuzzes each named target in turn, seeded with its
# committed corpus (fuzz/corpus/TARGET). New inputs go to
# build/fuzz/corpus/TARGET; a crash leaves its input in build/fuzz/TARGET-*.
#
#   scripts/fuzz.sh [SECONDS] [TARGET...] [-- libFuzzer options...]
#
# SECONDS per target, default 60; targets: comm_pack describe_message
# line_numbers profile_file gateway agentkv_readers event_stream telnet
# port_settings (default all).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
all=(comm_pack describe_message line_numbers profile_file gateway agentkv_readers event_stream telnet port_settings)
seconds="${1:-60}"
shift $(( $# > 0 ? 1 : 0 ))
targets=()
while (($#)) && [[ "$1" != -- ]]; do targets+=("$1"); shift; done
(($#)) && shift
((${#targets[@]})) || targets=("${all[@]}")
dir="$root/build/fuzz"
for target in "${targets[@]}"; do
  [[ " ${all[*]} " == *" $target "* ]] || { echo "fuzz: unknown target '$target' (${all[*]})" >&2; exit 2; }
done

"$root/scripts/setup.sh" fuzz
cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++-14 \
  -DAGENT_FUZZ=ON -DAGENT_TESTS=OFF -DAGENT_SANITIZE=OFF -DAGENT_BENCH=OFF -DAGENT_WERROR=ON >/dev/null
cmake --build "$dir" --target "${targets[@]/%/_fuzzer}" -j "$(nproc)" >&2

export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export QT_QPA_PLATFORM=offscreen
for target in "${targets[@]}"; do
  mkdir -p "$dir/corpus/$target"
  echo "== $target: $seconds s" >&2
  "$dir/bin/${target}_fuzzer" -max_total_time="$seconds" -max_len=16384 -print_final_stats=1 \
    -artifact_prefix="$dir/$target-" "$dir/corpus/$target" "$root/fuzz/corpus/$target" "$@"
done
