#!/usr/bin/env bash
# install-deps.sh [windows]: installs the Debian packages the build and the
# tests need (with "windows": those of the Windows build), when missing.
set -euo pipefail
packages=(cmake ninja-build g++ googletest libgtest-dev libgmock-dev libbenchmark-dev
          liblcms2-dev libpng-dev icc-profiles-free binutils clang-format
          clang libclang-rt-14-dev)
if [ "${1:-}" = windows ]; then
  # dpkg-dev: apt-get source unpacks Little CMS with dpkg-source.
  packages=(cmake ninja-build g++-mingw-w64-i686-win32 dpkg-dev)
fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
fi
