#!/usr/bin/env bash
# The Debian package end to end, from a finished release build (build/release): build it with
# CPack, install it with apt, check the installed library (soname, exports), build the examples
# against it through pkg-config and through find_package, run them and the tool on the installed
# virtual device, then purge the package and check that none of its files is left.
# Changes /usr while it runs; the package is purged again however the check ends.
set -euo pipefail
cd "$(dirname "$0")/.."

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
# Another apt may hold the dpkg lock for a while.
apt() { DEBIAN_FRONTEND=noninteractive $sudo apt-get -o DPkg::Lock::Timeout=300 -y -qq "$@"; }
purge() { if dpkg -s korax > /dev/null 2>&1; then apt remove --purge korax > /dev/null; fi; }

job=$(mktemp -d)
trap 'purge; rm -rf "$job"' EXIT
purge  # a package left by an earlier run would hide what this one installs

cpack --preset release > "$job/cpack.log" 2>&1 || { cat "$job/cpack.log"; exit 1; }
deb=$(ls build/release/korax_*.deb)
echo "package $deb: $(dpkg-deb -f "$deb" Depends)"
for dependency in libc6 libstdc++6 libcairo2 libmspack0 libhdf5 libusb-1.0-0; do
  dpkg-deb -f "$deb" Depends | grep -q "\b$dependency\b" ||
    { echo "the package does not depend on $dependency" >&2; exit 1; }
done
# The package's paths that are there already (/usr, /usr/lib, ...) are not its to remove.
dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./|/|; s|/$||' | while read -r path; do
  if [ -n "$path" ] && [ -e "$path" ]; then echo "$path"; fi
done > "$job/existing.txt"

apt install "./$deb" > /dev/null
dpkg -L korax > "$job/files.txt"

# The installed library: its soname and exactly the functions of its header.
libdir=$(pkg-config --variable=libdir korax)
includedir=$(pkg-config --variable=includedir korax)
objdump -p "$libdir/libkorax.so.6" | grep -Eq '^ *SONAME +libkorax\.so\.6$'
cmake -DLIBRARY="$libdir/libkorax.so.6" -DHEADER="$includedir/korax.h" -DNM=nm \
  -P cmake/check_exports.cmake

# The installed tool finds the installed plug-in by itself.
unset KORAX_DRIVER_PLUGIN
korax --version
korax version --virtual 0x10000 | grep -qx $'device\tDravik 0'
# And the libusb plug-in beside it, with the udev rule that gives the seat's user the Dravik.
korax doctor --usb > "$job/doctor.txt" || true
usb_plugin=$(pkg-config --variable=usb_plugin korax)
grep -qxF "plug-in$(printf '\t')$usb_plugin" "$job/doctor.txt" &&
  grep -qx $'plug-in loads\tyes' "$job/doctor.txt" ||
  { cat "$job/doctor.txt"; echo "korax doctor --usb does not load the installed plug-in" >&2; exit 1; }
grep -q 'TAG+="uaccess"' /usr/lib/udev/rules.d/70-korax-dravik.rules

# The manual page, the bash completion (which completes from the installed tool) and the
# package's documentation.
zcat /usr/share/man/man1/korax.1.gz | grep -qx '.SS korax acquire'
completions=$(bash -c 'source /usr/share/bash-completion/completions/korax &&
  COMP_WORDS=(korax acq) COMP_CWORD=1 && _korax && echo "${COMPREPLY[@]}"')
[ "$completions" = acquire ] || { echo "the bash completion gave '$completions'" >&2; exit 1; }
for doc in copyright changelog.Debian.gz README.md; do
  [ -f "/usr/share/doc/korax/$doc" ] || { echo "/usr/share/doc/korax/$doc is missing" >&2; exit 1; }
done

# The installed Python package finds the installed library, plug-in and compiled read, from a
# directory outside the tree.
(cd "$job" && env -u PYTHONPATH -u KORAX_LIBRARY -u KORAX_SIM_PLUGIN /usr/bin/python3 -c '
import numpy, korax, korax._fifo
with korax.Device.virtual("pci") as device:
    device.initialize()
    print("python: installed package, virtual PCI card initialized")')

# The examples as a user builds them: with the Makefile (pkg-config), and with CMake.
mkdir "$job/pkg-config"
cp examples/*.c examples/Makefile "$job/pkg-config"
make -s -C "$job/pkg-config" CFLAGS="-O2 -Wall -Wextra -Werror"
cmake -S examples -B "$job/cmake" -DCMAKE_C_FLAGS="-Wall -Wextra -Werror" > /dev/null
cmake --build "$job/cmake" > /dev/null
plugin=$(pkg-config --variable=sim_plugin korax)
for built in pkg-config cmake; do
  if ldd "$job/$built/device_report" | grep -q "build/"; then  # the installed library only
    echo "the examples built with $built load the build tree's library" >&2
    exit 1
  fi
  sh tests/examples/examples_test.sh korax "$plugin" "$job/$built"
  echo "examples built with $built: passed"
done

purge
while read -r path; do
  [ "$path" = "/." ] && continue
  if [ -e "$path" ] || [ -L "$path" ]; then
    grep -qxF -- "$path" "$job/existing.txt" || { echo "left behind: $path" >&2; exit 1; }
  fi
done < "$job/files.txt"
echo "package removed: none of its $(wc -l < "$job/files.txt") paths is left"
