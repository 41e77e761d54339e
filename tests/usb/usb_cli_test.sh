#!/bin/sh
# korax --usb against a Dravik on an emulated USB bus (emulated_dravik): korax doctor finds it and
# says where it is plugged in, korax list shows it, init and acquire run through libusb with every
# sample checked, and a device with no firmware is found by the FX2's own ids and loaded.
# usb_cli_test.sh PATH-TO-KORAX PATH-TO-EMULATED-DRAVIK PATH-TO-ACQUIRE-CHECK.PY
set -eu
korax=$(realpath "$1")
bus=$(realpath "$2")
check=$(realpath "$3")
python=/usr/bin/python3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
unset KORAX_DRIVER_PLUGIN KORAX_PLATFORM_ID KORAX_TRACE KORAX_FORCE_DRAVIK || true
export XDG_CONFIG_HOME="$work/config"  # the plug-in's default ids, whatever the user has set
unset KORAX_USB_IDS || true
tab=$(printf '\t')
expect() {  # expect FILE PATTERN: fails, showing FILE, unless a line matches PATTERN
  grep -q "$2" "$1" || { cat "$1" >&2; echo "no line \"$2\" in $1" >&2; exit 1; }
}

"$bus" "$korax" doctor --usb > doctor.txt
expect doctor.txt "^usb ids${tab}04b4:4b58 04b4:8613 (defaults)$"
expect doctor.txt "^  driver${tab}libusb 1\.0\.[0-9]*, bus 1 port 1, 04b4:4b58 (version 1\.0)$"
expect doctor.txt "^result${tab}a device answered$"

"$bus" "$korax" list --usb > list.txt
expect list.txt "^Dravik${tab}0${tab}0x10000${tab}"

"$bus" "$korax" init --usb 0x10000 > init.txt
expect init.txt "Success"

"$bus" "$korax" acquire --usb 0x10000 --inputs 0,1 --range 0,1 --interval 20 --samples 5000 -o run.npy \
  > acquire.txt
"$python" "$check" samples run.npy --frames 5000

# No firmware: the open's query finds no firmware (35); the load goes through the same handle,
# and the device then answers as a Dravik.
mkdir -p config/korax
printf '04b4:8613  # an FX2 before its firmware\n04b4:4b58\n' > config/korax/usb-ids
printf ':080000000000000001000700F0\r\n:00000001FF\r\n' > new.hex
"$bus" --no-firmware sh -c "\"$korax\" doctor --usb 0x10000 > blank.txt;
  \"$korax\" firmware load --usb new.hex 0x10000 > load.txt && \"$korax\" info --usb 0x10000 > info.txt"
expect blank.txt "^usb ids${tab}04b4:8613 04b4:4b58 (.*/config/korax/usb-ids)$"
expect blank.txt "^  driver${tab}libusb .*, bus 1 port 1, 04b4:8613 "
expect blank.txt "^next${tab}the Dravik's firmware does not answer"
expect load.txt "^load${tab}Success$"
expect load.txt "^usb firmware${tab}7.1 (0x70001)$"
expect info.txt "Dravik 0"

# Bad input: --usb with --virtual, and ids that are none.
status=0
"$korax" info --usb --virtual 0x10000 2> both.txt || status=$?
[ "$status" = 2 ] || { echo "--usb --virtual: exit $status" >&2; exit 1; }
status=0
KORAX_USB_IDS=04b4 "$bus" "$korax" info --usb 0x10000 > /dev/null 2> ids.txt || status=$?
[ "$status" = 1 ] || { echo "KORAX_USB_IDS=04b4: exit $status" >&2; exit 1; }
expect ids.txt "KORAX_USB_IDS: \"04b4\" is no USB id"
