#!/usr/bin/env bash
# Builds the Debian packages tarvo-agent, tarvo-agent-gui and libagentkv-dev
# with CPack and prints the folder that holds them on the last line.
#
#   scripts/package.sh           optimised build in build/package
#   scripts/package.sh DIR       packages the configured build DIR as it is
#                                (the test command packages its own build)
#
# Every time the packages hold (their files' times, the build stamp of
# --version and the About box, the manual page's date) is SOURCE_DATE_EPOCH:
# the time of the last commit, else of the changelog's latest entry, unless
# the environment gives one. Two builds of one source give the same packages.
# The packages of its own build must pass lintian --pedantic.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
if (($# > 1)); then
  sed -n '5,7s/^# \{0,1\}//p' "$0" >&2
  exit 2
fi

if [[ -z "${SOURCE_DATE_EPOCH:-}" ]]; then
  SOURCE_DATE_EPOCH="$(git -C "$root" log -1 --format=%ct 2>/dev/null || true)"
fi
if [[ -z "$SOURCE_DATE_EPOCH" ]]; then
  SOURCE_DATE_EPOCH="$(dpkg-parsechangelog -l "$root/packaging/changelog" -S Timestamp)"
fi
export SOURCE_DATE_EPOCH

own_build=0
if (($# == 1)); then
  dir="$(cd "$1" && pwd)"
else
  own_build=1
  "$root/scripts/setup.sh" package
  dir="$root/build/package"
  # Debian's hardening: fortified functions, stack protector, read-only
  # relocations bound at start; the source folder's path mapped to "." (so
  # dpkg-buildflags runs in it). The build stamp is the compiler's date,
  # which Debian's date-time warning would make an error.
  export DEB_BUILD_MAINT_OPTIONS=hardening=+all
  # ccache, where it launches the compiler, passes the paths as they are: its
  # rewriting them relative to a base folder would change the debug
  # information and with it the programs' build IDs.
  export CCACHE_BASEDIR=
  flags() { (cd "$root" && dpkg-buildflags --get "$1"); }
  cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DAGENT_TESTS=OFF -DAGENT_BENCH=OFF \
    -DCMAKE_CXX_FLAGS="$(flags CPPFLAGS) $(flags CXXFLAGS) -Wno-date-time" \
    -DCMAKE_EXE_LINKER_FLAGS="$(flags LDFLAGS)" \
    -DCMAKE_SHARED_LINKER_FLAGS="$(flags LDFLAGS)" >/dev/null
  # What an earlier build stamped with another SOURCE_DATE_EPOCH (the build
  # stamp, the times of the help pages compiled into the window program, the
  # manual page's date) would stay as it is: such a build starts clean.
  if [[ "$(cat "$dir/source-date-epoch" 2>/dev/null)" != "$SOURCE_DATE_EPOCH" ]]; then
    cmake --build "$dir" --target clean >&2
  fi
fi
targets=(Agent tarvo-agentd exchange-sim agentkv)
if grep -q '^tarvo-agentd-man: ' <<<"$(cmake --build "$dir" --target help)"; then
  targets+=(tarvo-agentd-man)
fi
cmake --build "$dir" -j 2 --target "${targets[@]}" >&2
if ((own_build)); then
  echo "$SOURCE_DATE_EPOCH" >"$dir/source-date-epoch"
fi
out="$dir/package"
rm -rf "$out"
(cd "$dir" && cpack -B "$out" --config CPackConfig.cmake >&2)
rm -rf "$out/_CPack_Packages"
# Debian's checks of packages: a tag of any level it shows, pedantic among them,
# fails the build.
if ((own_build)); then
  lintian --pedantic --fail-on error,warning,pedantic "$out"/*.deb >&2
fi
echo "$out"
