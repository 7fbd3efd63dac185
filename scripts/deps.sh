#!/usr/bin/env bash
# Installs the Debian packages that the build, the tests and the demo need (the Windows build:
# MinGW-w64, Wine and a virtual X server; GoogleTest's sources come with libgtest-dev).
# Skips what is installed; refreshes the package lists only when something is missing.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config
  libgtest-dev libgmock-dev
  libglbinding-dev
  libegl-dev libegl-mesa0 libgl1-mesa-dri libgl-dev
  libpng-dev libcli11-dev
  g++-mingw-w64-x86-64 binutils-mingw-w64-x86-64 wine64 xvfb xauth
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi

export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq >/dev/null
for p in "${missing[@]}"; do
  echo "installing $p"
  $sudo apt-get install -y -qq --no-install-recommends "$p" >/dev/null
done
