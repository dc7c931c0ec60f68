#!/usr/bin/env bash
# Builds the Debian package tarvo-agent_1.55_<arch>.deb with CPack and prints
# its path on the last line.
#
#   scripts/package.sh           optimised build in build/package
#   scripts/package.sh DIR       packages the configured build DIR as it is
#                                (the test command packages its own build)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
if (($# > 1)); then
  sed -n '5,7s/^# \{0,1\}//p' "$0" >&2
  exit 2
fi

if (($# == 1)); then
  dir="$(cd "$1" && pwd)"
else
  "$root/scripts/setup.sh" package
  dir="$root/build/package"
  # Debian's hardening: fortified functions, stack protector, read-only
  # relocations bound at start. The About box shows the build's date, which
  # Debian's date-time warning would make an error.
  export DEB_BUILD_MAINT_OPTIONS=hardening=+all
  cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DAGENT_TESTS=OFF -DAGENT_BENCH=OFF \
    -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS) -Wno-date-time" \
    -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" \
    -DCMAKE_SHARED_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" >/dev/null
fi
targets=(Agent tarvo-agentd exchange-sim)
if [[ -n "$(cmake --build "$dir" --target help | grep -x 'agentkv: .*')" ]]; then
  targets+=(agentkv)
fi
cmake --build "$dir" -j 2 --target "${targets[@]}" >&2
out="$dir/package"
rm -rf "$out"
(cd "$dir" && cpack -B "$out" --config CPackConfig.cmake >&2)
ls "$out"/tarvo-agent_1.55_*.deb
