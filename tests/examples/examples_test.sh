#!/bin/sh
# The C examples on the virtual device: examples_test.sh PATH-TO-KORAX PATH-TO-PLUGIN
# EXAMPLE-DIRECTORY (korax packs the firmware container). The same run checks the examples built
# in the tree and those built against the installed package.
examples=$(cd "$3" && pwd)
. "$(dirname "$0")/../tools/virtual_cli.sh"

# Open and report: the PCI card and the Dravik; a device that is not there fails.
"$examples/device_report" > pci.txt
expect pci.txt "library${tab}6.12" "device${tab}PCI card 0" "serial number${tab}10000"
"$examples/device_report" 0x10000 > dravik.txt
expect dravik.txt "device${tab}Dravik 0" "firmware${tab}7.0" "block count${tab}8"
status=0
"$examples/device_report" 0x10009 > /dev/null 2> missing.err || status=$?
test "$status" = 1
grep -q '^device_report: KORAX_Open: status ' missing.err

# Streaming: every frame reaches the file, on the PCI card and on the Dravik.
for selector in 0 0x10000; do
  "$examples/stream_to_file" run.bin 2000 "$selector" > stream.txt
  expect stream.txt "frames${tab}2000 x 4 samples written to run.bin"
  test "$(wc -c < run.bin)" = 16000
done
# A device that does not sample: the stream ends with a message instead of waiting for ever.
status=0
KORAX_SIM_SEQUENCER=stalled "$examples/stream_to_file" run.bin 10 > /dev/null 2> stall.err ||
  status=$?
test "$status" = 1
grep -q '^stream_to_file: no sample came for 5 s: the device is not sampling' stall.err

# Firmware update from a container: firmware 7.1, whose first record carries the serial number's
# place and the version (the virtual device's convention).
printf ':080000000000000001000700F0\r\n:00000001FF\r\n' > firmware.hex
"$korax" u2f pack KORAX.U2F --chunk firmware.hex function=0x10000 device=2 version=0x70001 \
  > /dev/null
KORAX_SIM_USB_FIRMWARE=0x50002 "$examples/firmware_update" KORAX.U2F > update.txt
expect update.txt "running${tab}5.2" "container${tab}7.1" "updated${tab}7.1" \
  "serial number${tab}10000"
KORAX_SIM_USB_FIRMWARE=0x70001 "$examples/firmware_update" KORAX.U2F > current.txt
expect current.txt "running${tab}7.1" "result${tab}up to date"
status=0
"$examples/firmware_update" missing.u2f > /dev/null 2> missing.err || status=$?
test "$status" = 1
grep -q '^firmware_update: missing.u2f: 0x89100000: ' missing.err
