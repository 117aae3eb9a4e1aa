#!/usr/bin/env bash
# build-windows.sh [build dir]: builds the host libraries (and the upgrade
# tool, once host/upgrade exists) for 32-bit Windows with MinGW-w64, then
# checks the modules statically (nothing here runs a Windows program).
# Default build dir: build-windows. Little CMS comes from one pinned Debian
# source package, fetched into the build dir through a private apt
# configuration; the system's own apt state is not touched.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=$(mkdir -p "${1:-$root/build-windows}" && cd "${1:-$root/build-windows}" && pwd)
lcms_version=2.14-2+deb12u1
lcms_tree=$dir/lcms2/lcms2-${lcms_version%%-*}

"$root/scripts/install-deps.sh" windows

fetch_lcms() {
  local apt=$dir/lcms2/apt
  rm -rf "$dir/lcms2"
  mkdir -p "$apt/sources" "$apt/lists/partial" "$apt/cache/archives/partial"
  # The system's Debian package sources, as source-package sources.
  if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    sed 's/^Types:.*/Types: deb-src/' /etc/apt/sources.list.d/debian.sources >"$apt/sources/debian.sources"
  else
    sed -n 's/^deb \(.*\)/deb-src \1/p' /etc/apt/sources.list >"$apt/sources/debian.list"
  fi
  : >"$apt/sources.list"
  cat >"$apt/apt.conf" <<CONF
Dir::Etc::SourceList "$apt/sources.list";
Dir::Etc::SourceParts "$apt/sources";
Dir::State::Lists "$apt/lists";
Dir::Cache "$apt/cache";
CONF
  export APT_CONFIG=$apt/apt.conf
  apt-get -qq update
  (cd "$dir/lcms2" && apt-get -qq source "lcms2=$lcms_version" >/dev/null)
  [ -f "$lcms_tree/include/lcms2.h" ] || { echo "Little CMS $lcms_version: no source tree" >&2; exit 1; }
  rm -rf "$apt"
}

[ -f "$lcms_tree/include/lcms2.h" ] || fetch_lcms

cmake -S "$root" -B "$dir" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-i686.cmake" \
  -DCMAKE_BUILD_TYPE=Release \
  -DLCMS2_SOURCE_DIR="$lcms_tree" >/dev/null
cmake --build "$dir" -j "$(nproc)"
(cd "$dir" && ctest -j "$(nproc)" --output-on-failure)
