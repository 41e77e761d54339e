#!/bin/sh
# korax version: the library's texts, and the driver's of the virtual PCI card and Dravik:
# version_test.sh PATH-TO-KORAX PATH-TO-PLUGIN.
. "$(dirname "$0")/virtual_cli.sh"
library() {
  expect "$1" "library version${tab}6.12" \
    "library description${tab}KORAX (PCI and USB) driver for Windows OS" \
    "library date${tab}May 10, 2007"
}

# Without a device only the library answers, and no driver is asked.
"$korax" version > library.txt
library library.txt
test "$(wc -l < library.txt)" = 3

"$korax" version 0 > pci.txt
library pci.txt
expect pci.txt "device${tab}PCI card 0" "driver version${tab}2.1" \
  "driver description${tab}KORAX virtual PCI driver"

(unset KORAX_DRIVER_PLUGIN && "$korax" version --virtual 0x10000 > dravik.txt)
library dravik.txt
expect dravik.txt "device${tab}Dravik 0" "driver version${tab}1.3" \
  "driver description${tab}KORAX virtual USB driver"

# --version: the tool's and the library's versions, both the project's.
"$korax" --version > both.txt
printf 'korax 6.12\nlibkorax 6.12\n' | cmp - both.txt

# A device that does not open: the library's version, then a failure; wrong arguments: usage.
status=0
"$korax" version 0x10009 > missing.txt 2> open.err || status=$?
test "$status" = 1
library missing.txt
grep -q '^korax: open: ' open.err
for arguments in "0 1" "x" "--speed 3"; do
  status=0
  # shellcheck disable=SC2086
  "$korax" version $arguments > /dev/null 2> usage.err || status=$?
  test "$status" = 2
  grep -q '^usage: korax version \[OPTIONS\] \[SELECTOR\]$' usage.err
done
