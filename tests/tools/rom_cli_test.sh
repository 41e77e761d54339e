#!/bin/sh
# korax rom read and write against the virtual device: the confirmation, the file's size checked
# before the device is opened, a block programmed and read back, the ROM's first block read out.
set -u
korax=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
failed=0
check() {  # what expected-exit-code actual-exit-code output pattern
  if [ "$3" != "$2" ] || ! printf '%s' "$4" | grep -q -- "$5"; then
    echo "FAIL: $1 (exit $3, expected $2)"; printf '%s\n' "$4"; failed=1
  fi
}

head -c 4096 /dev/urandom > "$dir/block.bin"
head -c 100 /dev/zero > "$dir/short.bin"

out=$("$korax" rom write 0x6000 "$dir/block.bin" --virtual 2>&1); check "no --yes" 2 $? "$out" "confirm with --yes"
out=$("$korax" rom write 0 "$dir/short.bin" --virtual --yes 2>&1); check "short file" 1 $? "$out" "holds 100 bytes; a ROM block is 4096: nothing written"
out=$("$korax" rom write 0x64 "$dir/block.bin" --virtual --yes 2>&1); check "bad address" 1 $? "$out" "Invalid ROM address."
out=$(KORAX_SIM_PROGRAM_ROM=sector "$korax" rom write 0x6000 "$dir/block.bin" --virtual --yes 2>&1)
check "sector write" 0 $? "$out" "read-back	the block matches"
printf '%s' "$out" | grep -q "initialize the device" || { echo "FAIL: no initialization note"; failed=1; }
# A worn-out cell keeps its erased 0xFF: the library finds the block different (19), and the tool
# names the first byte that did not take.
printf '\000' > "$dir/worn.bin" && head -c 4095 "$dir/block.bin" >> "$dir/worn.bin"
out=$(KORAX_SIM_PROGRAM_ROM=sector KORAX_SIM_PROGRAM_ROM_WORN=0x7000 "$korax" rom write 0x6000 "$dir/worn.bin" --virtual --yes 2>&1)
check "worn cell" 1 $? "$out" "ROM address 0x7000 holds 0xFF, the file 0x00"
out=$(KORAX_SIM_PROGRAM_ROM=sector "$korax" rom write -0x1000 "$dir/block.bin" --virtual --yes --init 2>&1)
check "write and initialize" 0 $? "$out" "initialize	Success"
out=$("$korax" rom read -0x1000 --virtual --out "$dir/rom.bin" 2>&1); check "read --out" 0 $? "$out" "4096 bytes"
[ "$(od -An -tx1 -j3 -N1 "$dir/rom.bin" | tr -d ' ')" = 01 ] || { echo "FAIL: ROM byte 3 is not the 1M flag"; failed=1; }
cp "$dir/rom.bin" "$dir/first.bin"
out=$("$korax" rom read 0x6000 --virtual --out "$dir/rom.bin" 2>&1); check "read over a file" 2 $? "$out" "rom.bin exists: give --force to replace it"
out=$("$korax" rom read 0x6000 --virtual --out "$dir/rom.bin" --force 2>&1); check "read --force" 0 $? "$out" "4096 bytes"
! cmp -s "$dir/rom.bin" "$dir/first.bin" || { echo "FAIL: --force did not replace rom.bin"; failed=1; }
out=$("$korax" rom read 0x6000 --virtual 2>&1); check "hex dump" 0 $? "$out" "^7FF0: FF FF"
exit $failed
