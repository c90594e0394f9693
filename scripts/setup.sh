#!/usr/bin/env bash
# Installs the Debian packages that are missing: those the programs' build needs, and
# unless "build" is given also those the tests, benchmarks, fuzzing and the package need.
# scripts/setup.sh [build]
set -euo pipefail

build_packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools libgl-dev
  fonts-dejavu-core fonts-liberation2 # the faces that stand in for the window's design fonts
  python3 # the include circle check, which configuring the build sets up
)
test_packages=(
  libbenchmark-dev # Google Benchmark, for bench/
  clang libclang-rt-dev # the fuzz preset's compiler and libFuzzer
  clang-format # scripts/check-format.sh
  dpkg-dev desktop-file-utils # the Debian package and its checks
  lintian # the package test runs it for the hardening tags
  vttest # a real VT100 test program for the terminal tests to answer
  ser2net # the serial device server the network port tests talk to
  sredird # a second one, inetd-style, with answers of its own (the rate in eight bytes)
  picocom minicom # serial terminals the port locking tests keep off the tool's port, and it off theirs
)

case "${1:-all}" in
build) packages=("${build_packages[@]}") ;;
all) packages=("${build_packages[@]}" "${test_packages[@]}") ;;
*)
  echo "usage: scripts/setup.sh [build]" >&2
  exit 2
  ;;
esac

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
