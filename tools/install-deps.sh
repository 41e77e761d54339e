#!/usr/bin/env bash
# Installs what a fresh Debian machine lacks to build, test and benchmark the library, the korax
# tool, the virtual device and the libusb plug-in (tested through umockdev) on Linux. --main
# installs only what the main job needs (the `main` preset's library, tool and plug-in, and NumPy
# to read its file); --windows adds what the Windows builds need: the MinGW-w64 cross compilers,
# GoogleTest's sources, Wine (32-bit beside 64-bit) and qemu's IA-32 emulation.
set -euo pipefail
windows=
main=
case "${1:-}" in
  "") ;;
  --main) main=1 ;;
  --windows) windows=1 ;;
  *)
    echo "usage: tools/install-deps.sh [--main | --windows]" >&2
    exit 2
    ;;
esac
main_packages=(
  cmake g++ make pkg-config libmspack-dev libcli11-dev libcairo2-dev libhdf5-dev python3-numpy
)
packages=(
  cmake g++ clang libclang-rt-14-dev binutils pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  libmspack-dev mscompress valgrind
  srecord python3-intelhex
  libcli11-dev libcairo2-dev libhdf5-dev hdf5-tools python3-numpy python3-h5py
  python3-dev python3-pytest python3-matplotlib python3-pip python3-setuptools
  dpkg-dev file make help2man
  libusb-1.0-0-dev libumockdev-dev umockdev
)
[ -z "$main" ] || packages=("${main_packages[@]}")
[ -z "$windows" ] || packages+=(g++-mingw-w64-i686 g++-mingw-w64-x86-64 googletest wine64 wine32:i386)
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
updated=
missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
    missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
  # wine32 is an i386 package.
  if [ -n "$windows" ]; then
    dpkg --print-foreign-architectures | grep -qx i386 || $sudo dpkg --add-architecture i386
  fi
  $sudo apt-get update -qq
  updated=1
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
fi

# qemu's IA-32 emulation, for Wine's 32-bit side on kernels that run no IA-32 code
# (windows/with-qemu-i386.sh). Bookworm's qemu 7.2 maps a guest's memory elsewhere than the address
# Wine asks for, so Wine's reservation of its address space fails piece by piece (some 130 000
# calls) and each Wine start takes about a minute; with qemu 10 from bookworm-backports it takes
# a second. Without recommends: qemu-user-binfmt would register the emulation for the whole machine.
[ -n "$windows" ] || exit 0
qemu=$(dpkg-query -W -f='${Status} ${Version}' qemu-user 2>/dev/null || true)
if [[ $qemu != "install ok installed "* ]] || ! dpkg --compare-versions "${qemu##* }" ge 1:9; then
  release=()
  if grep -qx 'VERSION_CODENAME=bookworm' /etc/os-release; then
    backports=/etc/apt/sources.list.d/bookworm-backports.list
    if [ ! -f "$backports" ]; then
      # bookworm-backports from the same archive as the machine's own bookworm source.
      [ -n "$updated" ] || $sudo apt-get update -qq
      archive=$(apt-get indextargets --format '$(REPO_URI) $(RELEASE)' 'Created-By: Packages' |
        awk '$2 == "bookworm" && !found { print $1; found = 1 }')
      if [ -z "$archive" ]; then
        echo "install-deps.sh: no bookworm source in the apt configuration to take backports from" >&2
        exit 1
      fi
      echo "deb $archive bookworm-backports main" | $sudo tee "$backports" >/dev/null
      updated=
    fi
    release=(-t bookworm-backports)
  fi
  [ -n "$updated" ] || $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends \
    "${release[@]}" qemu-user
fi
