#!/bin/sh
# korax list, korax doctor's search and the messages of a failed open, against the virtual devices
# of the driver plug-in: list_test.sh PATH-TO-KORAX PATH-TO-PLUGIN.
. "$(dirname "$0")/virtual_cli.sh"

# Every device of each driver, numbers beyond 0 included, one line each with what it tells.
(unset KORAX_DRIVER_PLUGIN &&
  KORAX_SIM_DEVICES=pci:0,pci:3,dravik:2 KORAX_SIM_USB_FIRMWARE=0x50003 KORAX_SIM_FIFO=256K \
    KORAX_SIM_SERIAL=4242 "$korax" list --virtual > list.txt)
expect list.txt "type${tab}number${tab}selector${tab}firmware${tab}fifo${tab}serial" \
  "PCI card${tab}0${tab}0x00000${tab}-${tab}256K${tab}4242" \
  "PCI card${tab}3${tab}0x00003${tab}-${tab}256K${tab}4242" \
  "Dravik${tab}2${tab}0x10002${tab}5.3${tab}256K${tab}4242"
test "$(wc -l < list.txt)" = 4 || { cat list.txt >&2; exit 1; }

# A forced Dravik answers to the PCI selectors too: it is one device, listed once.
KORAX_FORCE_DRAVIK=yes KORAX_SIM_DEVICES=dravik:0 "$korax" list > forced.txt
test "$(grep -c "^Dravik${tab}0${tab}" forced.txt)" = 1 || { cat forced.txt >&2; exit 1; }

# No device: a failure that says why and where to look.
(unset KORAX_DRIVER_PLUGIN && fails 1 'no device answers: no driver plug-in' list)

# korax doctor examines the devices that answer, not only number 0.
KORAX_SIM_DEVICES=pci:3 "$korax" doctor > doctor.txt
expect doctor.txt "devices${tab}PCI card 3" "PCI card 3 (selector 0x00003)" \
  "result${tab}a device answered"
if grep -q "^PCI card 0 " doctor.txt; then cat doctor.txt >&2; exit 1; fi

# A failed open says which case it is and what to do next: plug-in, number, kind of device.
printf 'not a shared object\n' > broken.so
printf ':00000001FF\r\n' > end.hex
while IFS='|' read -r plugin message next arguments; do
  # shellcheck disable=SC2086
  (if [ "$plugin" = none ]; then unset KORAX_DRIVER_PLUGIN; elif [ -n "$plugin" ]; then
    export KORAX_DRIVER_PLUGIN="$plugin"; fi
  KORAX_SIM_DEVICES=pci:0,dravik:2 fails 1 "$message" $arguments
  grep -q -- "$next" err.txt || { echo "no '$next': $arguments" >&2; cat err.txt >&2; exit 1; })
done <<'CASES'
none|open: PCI card 0 (selector 0x00000): no driver plug-in: KORAX_DRIVER_PLUGIN is not set|--virtual|info
broken.so|the driver plug-in .*broken.so did not load: |korax doctor|info 0x10002
|open: PCI card 3 (selector 0x00003): no such device here; the devices that answer: PCI card 0, Dravik 2|korax list|serial 3
|open: Dravik 0 (selector 0x10000): no such device here; the devices that answer: PCI card 0, Dravik 2|korax list|init 0x10000
|open: PCI card 0 (selector 0x00000): this command takes a Dravik, not a PCI card|0x10000 + its number|firmware load end.hex 0
|open: PCI card 5 (selector 0x00005): this command takes a Dravik, not a PCI card|korax list|firmware load end.hex 5
|open: Dravik 2 (selector 0x10002): this command takes a PCI card, not a Dravik|korax list|pci-rom read 0 0x10002
CASES
