#!/bin/sh
# The korax error, catalogue and u2f commands end to end: u2f_cli_test.sh PATH-TO-KORAX.
set -eu
korax=$1
source=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
check() {  # check WHAT EXPECTED ACTUAL
  [ "$2" = "$3" ] || { echo "$1: expected '$2', got '$3'" >&2; exit 1; }
}

printf 'Dravik firmware image' > firmware.bin
printf 'abc' > interface.bin
"$korax" u2f pack fw.u2f --stamp 0x1F2E --chunk interface.bin function=0x300 version=5 device=0 \
  --chunk firmware.bin function=0x10000 version=0x20001 device=2 chip=2 >/dev/null
"$korax" u2f pack fw-compressed.u2_ --compress --stamp 0x1F2E \
  --chunk interface.bin function=0x300 version=5 device=0 \
  --chunk firmware.bin function=0x10000 version=0x20001 device=2 chip=2 >/dev/null

"$korax" u2f list fw.u2f > list.txt
check "list rows" 2 "$(grep -c '	ok	ok	' list.txt)"
grep -q '^1	0x00010000	0x00020001	0x00000002	0x00000002	.*	21	.*Dravik Standard code	Dravik Microprocessor	Cypress FX2LP' list.txt

for file in fw.u2f fw-compressed.u2_; do
  "$korax" u2f extract "$file" --device 2 --output out.bin --force > extract.txt
  cmp out.bin firmware.bin
  grep -q '^version	0x00020001$' extract.txt
done
if "$korax" u2f extract fw.u2f --function 0x999 --output none.bin 2>/dev/null; then
  echo "extract without a match succeeded" >&2
  exit 1
fi

# The listing of the corpus's firmware container, which korax.exe must print as well.
cp "$source/fuzz/corpus/u2f/firmware.u2f" .
"$korax" u2f list firmware.u2f | diff "$source/tests/tools/firmware_u2f_list.txt" -

# A damaged data checksum: list shows it and fails with the error text.
cp fw.u2f damaged.u2f
printf '\377' | dd of=damaged.u2f bs=1 seek=100 conv=notrunc 2>/dev/null
if "$korax" u2f list damaged.u2f > list.txt 2> error.txt; then exit 1; fi
grep -q '^1	.*	ok	bad	' list.txt
grep -q 'Checksum error' error.txt

check "error" "0x89B20000	Device - Oskel; Type - Read; GN - 2; LN - 0; Loc - User layer; Rel - U2F	Checksum error" \
  "$("$korax" error 0x89b20000)"
check "catalogue" "Dravik Standard code" "$("$korax" catalogue function 0 0x10000)"
if "$korax" catalogue error 0x89b40000 > undefined.txt 2>/dev/null; then exit 1; fi
check "undefined" "This error (0x89B40000) is not defined" "$(cat undefined.txt)"
# Several codes: one line each, led by its code as korax error and korax status lead theirs; a code
# not in the catalogue fails both commands alike, after every line is printed.
check "several" "0x89B20000	Checksum error
0x89B40000	This error (0x89B40000) is not defined
failed" "$("$korax" catalogue error 0x89b20000 0x89b40000 2>/dev/null || echo failed)"
for command in "error 0x89b40000 0x89b20000" "catalogue error 0x89b40000 0x89b20000"; do
  # shellcheck disable=SC2086
  if "$korax" $command > both.txt 2>/dev/null; then echo "korax $command passed" >&2; exit 1; fi
  grep -q '^0x89B20000	.*Checksum error$' both.txt
done
echo "korax u2f commands: ok"
