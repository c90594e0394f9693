#!/usr/bin/env bash
# Installs the Debian packages that building and testing need, when they are missing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools libgl-dev
  libbenchmark-dev
  clang libclang-rt-dev
  clang-format # scripts/check-format.sh
  fonts-dejavu-core fonts-liberation2
  dpkg-dev desktop-file-utils
  python3 # the include circle check
  vttest # a real VT100 test program for the terminal tests to answer
  ser2net # the serial device server the network port tests talk to
  sredird # a second one, inetd-style, with answers of its own (the rate in eight bytes)
  picocom minicom # serial terminals the port locking tests keep off the tool's port, and it off theirs
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
