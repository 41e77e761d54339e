#!/bin/sh
# korax init against the virtual PCI card and the virtual Dravik of the driver plug-in:
# init_test.sh PATH-TO-KORAX PATH-TO-PLUGIN.
. "$(dirname "$0")/virtual_cli.sh"
signatures() {
  expect "$1" "loader signature${tab}60 (right)" "isolated signature${tab}60 (right)" \
    "interface signature${tab}59 (right)" "initialize${tab}Success" "close${tab}reserve count 1"
  grep -q "^time${tab}[0-9]*\.[0-9] ms$" "$1"
}

# The first PCI card, 256K, phase-shift logic.
KORAX_SIM_FIFO=256K "$korax" init --type 1 > pci.txt
signatures pci.txt
expect pci.txt "device${tab}PCI card 0" "isolated logic${tab}phase shift (type 1)" \
  "fifo size${tab}262144 samples (256K)"

# The first Dravik at firmware 5.2: its firmware and block size too.
KORAX_SIM_USB_FIRMWARE=0x50002 "$korax" init 0x10000 > dravik.txt
signatures dravik.txt
expect dravik.txt "device${tab}Dravik 0" "usb firmware${tab}5.2" "usb block size${tab}512 bytes" \
  "fifo size${tab}1048576 samples (1M)" "isolated logic${tab}standard (type 0)" \
  "firmware update${tab}not updated: no KORAX.U2F found"

# --virtual finds the plug-in beside the tool by itself: no variable needed.
(unset KORAX_DRIVER_PLUGIN && "$korax" init --virtual 0x10000 > virtual.txt)
signatures virtual.txt
expect virtual.txt "device${tab}Dravik 0" "usb firmware${tab}7.0"

# A device that does not open: a failure; wrong arguments: usage errors.
status=0
"$korax" init 0x10009 > /dev/null 2> open.err || status=$?
test "$status" = 1
grep -q '^korax: open: ' open.err
for arguments in "0 1" "--type" "--type x" "--speed 3" "dravik" "0x100000000"; do
  status=0
  # shellcheck disable=SC2086
  "$korax" init $arguments > /dev/null 2> usage.err || status=$?
  test "$status" = 2
  grep -q '^usage: korax init \[OPTIONS\] \[SELECTOR\]$' usage.err
done
