#!/bin/sh
# korax firmware load against the virtual Dravik of the driver plug-in:
# firmware_cli_test.sh PATH-TO-KORAX PATH-TO-PLUGIN.
set -eu
korax=$1
export KORAX_DRIVER_PLUGIN=$2
export KORAX_SIM_USB_FIRMWARE=0x50000
unset KORAX_PLATFORM_ID KORAX_TRACE KORAX_FORCE_DRAVIK KORAX_SIM_DEVICES || true
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
tab=$(printf '\t')
lines() {  # lines FILE LINE...: writes each line ended by CR LF
  file=$1
  shift
  : > "$file"
  for line in "$@"; do printf '%s\r\n' "$line" >> "$file"; done
}

# The virtual firmware identifies itself by the first eight bytes written: serial number 0, then
# version 0x60001, little-endian.
lines new.hex ':080000000000000001000600F1' ':1000080000112233445566778899AABBCCDDEEFF78' \
  ':00000001FF'
"$korax" firmware load new.hex > load.txt
grep -q "^load${tab}Success$" load.txt
grep -q "^usb firmware${tab}6.1 (0x60001)$" load.txt
grep -q "^usb blocks${tab}8$" load.txt
"$korax" firmware load new.hex 0x10000 > load2.txt
grep -q "^usb firmware${tab}6.1 (0x60001)$" load2.txt

# A Dravik whose microcontroller is held in reset does not answer opening's query (35); the load
# goes ahead through the open driver handle and brings the firmware back.
KORAX_SIM_USB_CPU=held "$korax" firmware load new.hex 0x10000 > held.txt 2> held.err
grep -q "^korax: the Dravik's firmware did not answer (Dravik communication error); its microcontroller may be held in reset: loading anyway$" held.err
grep -q "^load${tab}Success$" held.txt
grep -q "^usb firmware${tab}6.1 (0x60001)$" held.txt

# A faulty text: exit 1 with the status text; nothing reaches the device.
lines bad.hex ':0120000011CE' ':00000001FF'
status=0
"$korax" firmware load bad.hex > bad.txt 2> bad.err || status=$?
test "$status" = 1
grep -q '^korax: load: Read from kernel driver or VxD failed. Internal error.$' bad.err

# LF line ends: the file's problem and its fix come before the library's status.
printf ':080000000000000001000600F1\n:00000001FF\n' > lf.hex
status=0
"$korax" firmware load lf.hex > lf.txt 2> lf.err || status=$?
test "$status" = 1
head -n 1 lf.err | grep -q '^korax: lf.hex line 1 ends in LF alone.*convert.*CR LF (for example unix2dos lf.hex)$'
grep -q '^korax: load: Read from kernel driver' lf.err

# A file it cannot read, a device it cannot open: failures; wrong arguments: usage errors.
status=0
"$korax" firmware load missing.hex 2> missing.err || status=$?
test "$status" = 1
grep -q '^korax: cannot read missing.hex' missing.err
status=0
"$korax" firmware load new.hex 0x10009 2> open.err || status=$?
test "$status" = 1
grep -q '^korax: open: ' open.err
for arguments in "" "flash new.hex" "load" "load new.hex 0x10000 extra" "load new.hex dravik"; do
  status=0
  # shellcheck disable=SC2086
  "$korax" firmware $arguments > /dev/null 2> usage.err || status=$?
  test "$status" = 2
  case $arguments in
    load*) grep -q '^usage: korax firmware load \[OPTIONS\] FILE \[SELECTOR\]$' usage.err ;;
    *) grep -q '^usage: korax firmware SUBCOMMAND$' usage.err ;;
  esac
done
