#!/usr/bin/env bash
# Builds a fuzz target with clang's libFuzzer (in build/fuzz, apart from the
# other builds) and runs a short fuzzing session seeded with the committed
# corpus. New inputs it finds go to build/fuzz/corpus (corpus-TARGET for a
# target other than comm_pack); a crash leaves
# its input in build/fuzz/.
#
#   scripts/fuzz.sh [SECONDS] [libFuzzer options...]     default 60 seconds
#   FUZZ_TARGET=agentkv_readers scripts/fuzz.sh           the mail library's
#                                                         readers (default comm_pack)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-60}"
shift $(( $# > 0 ? 1 : 0 ))
dir="$root/build/fuzz"
target="${FUZZ_TARGET:-comm_pack}"
case "$target" in
  comm_pack|agentkv_readers) ;;
  *) echo "fuzz: FUZZ_TARGET is comm_pack or agentkv_readers" >&2; exit 2 ;;
esac

"$root/scripts/setup.sh" fuzz
cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++-14 \
  -DAGENT_FUZZ=ON -DAGENT_TESTS=OFF -DAGENT_SANITIZE=OFF -DAGENT_BENCH=OFF >/dev/null
cmake --build "$dir" --target "${target}_fuzzer" -j "$(nproc)" >&2

found="$dir/corpus"
[ "$target" = comm_pack ] || found="$dir/corpus-$target"
mkdir -p "$found"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
"$dir/bin/${target}_fuzzer" -max_total_time="$seconds" -max_len=16384 -print_final_stats=1 \
  -artifact_prefix="$dir/" "$found" "$root/fuzz/corpus/$target" "$@"
