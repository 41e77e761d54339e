#!/usr/bin/env bash
# Installs what a fresh Debian machine lacks to build, test and benchmark the library.
set -euo pipefail
packages=(
  cmake g++ clang libclang-rt-14-dev binutils pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  libmspack-dev mscompress valgrind
  srecord python3-intelhex
  libcli11-dev libcairo2-dev python3-numpy
  python3-dev python3-pytest python3-matplotlib
  dpkg-dev file make
  # Windows: MinGW-w64 cross compilers, GoogleTest's sources, Wine (32-bit beside 64-bit), and
  # qemu's IA-32 emulation for Wine's 32-bit side on kernels that run no IA-32 code
  g++-mingw-w64-i686 g++-mingw-w64-x86-64 googletest wine64 wine32:i386 qemu-user-static
)
missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
    missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  # wine32 is an i386 package.
  dpkg --print-foreign-architectures | grep -qx i386 || $sudo dpkg --add-architecture i386
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
fi
