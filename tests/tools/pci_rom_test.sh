#!/bin/sh
# korax pci-rom and korax serial against the virtual devices of the driver plug-in:
# pci_rom_test.sh PATH-TO-KORAX PATH-TO-PLUGIN.
. "$(dirname "$0")/virtual_cli.sh"

# Serial numbers: the card's from its ROM bytes 0-3, the Dravik's from its USB interface.
KORAX_SIM_SERIAL=10000 "$korax" serial > card.txt
expect card.txt "device${tab}PCI card 0" "serial${tab}10000 (0x00002710)"
KORAX_SIM_SERIAL=0xDEADBEEF "$korax" serial 0x10000 > dravik.txt
expect dravik.txt "device${tab}Dravik 0" "serial${tab}3735928559 (0xDEADBEEF)"
(unset KORAX_DRIVER_PLUGIN && "$korax" serial --virtual > virtual.txt)
expect virtual.txt "serial${tab}10000 (0x00002710)"

# Sector 0 as a listing and into a file: the serial number is its first four bytes.
KORAX_SIM_SERIAL=0x04030201 "$korax" pci-rom read 0 > listing.txt
expect listing.txt "sector${tab}0 (0x0000)" "read${tab}Success"
grep -q '^0000  01 02 03 04 ' listing.txt
test "$(grep -c '^[0-9A-F]\{4\}  ' listing.txt)" = 256
"$korax" pci-rom read 7 --out sector7.bin > read.txt
expect read.txt "sector${tab}7 (0x7000)" "file${tab}sector7.bin"
test "$(wc -c < sector7.bin)" = 4096

# Programming the first and the last sector, and the read-back. The sector-erase chip: the
# page-write chip writes a page early when the next byte is more than 150 us late, which a busy
# machine's real clock can make happen (the library then reports 19; its own tests cover that chip
# on a virtual clock).
head -c 4096 /dev/urandom > data.bin
for sector in 0 7; do
  KORAX_SIM_PCI_ROM=sector "$korax" pci-rom write "$sector" data.bin --yes > write.txt
  expect write.txt "sector${tab}$sector (0x${sector}000)" "write${tab}Success" \
    "read-back${tab}matches the file"
done

# A worn-out cell keeps what it held: the read-back names its address, and the write fails.
printf '\000' > worn.bin && head -c 4095 data.bin >> worn.bin
status=0
KORAX_SIM_PCI_ROM=sector KORAX_SIM_PCI_ROM_WORN=0x7000 "$korax" pci-rom write 7 worn.bin --yes \
  > worn.txt 2> worn.err || status=$?
test "$status" = 1
expect worn.txt "write${tab}Success" \
  "read-back${tab}differs from the file: ROM address 0x7000 holds 0xFF, the file 0x00"
grep -q '^korax: read-back: the sector differs from the file first at ROM address 0x7000' worn.err

# Refused before the device is touched: no confirmation, a file of the wrong size, no file, a
# sector outside the ROM; the Dravik has no such ROM.
fails 2 '--yes' pci-rom write 0 data.bin
head -c 4095 data.bin > short.bin
fails 1 'short.bin holds 4095 bytes' pci-rom write 0 short.bin --yes
fails 1 'cannot read missing.bin' pci-rom write 0 missing.bin --yes
fails 2 'not a number from 0 to 7' pci-rom read 8
fails 2 'not a number from 0 to 7' pci-rom write -1 data.bin --yes
fails 1 'takes a PCI card, not a Dravik' pci-rom read 0 0x10000
fails 1 'takes a PCI card, not a Dravik' pci-rom write 0 data.bin 0x10000 --yes

# The card is chosen like every other command's device; --device, the earlier form, still works.
for selector in 3 "--device 3"; do
  # shellcheck disable=SC2086
  KORAX_SIM_DEVICES=pci:3 KORAX_SIM_SERIAL=0x04030201 "$korax" pci-rom read 0 $selector > three.txt
  expect three.txt "device${tab}PCI card 3"
  grep -q '^0000  01 02 03 04 ' three.txt
done
fails 1 'open: ' serial 0x10009
