#!/bin/sh
# korax.exe under Wine, with no driver installed:
#   korax_exe_test.sh ARCH PATH-TO-KORAX.EXE SOURCE-DIR VERSION
# Each run is one Wine start (about a second), so each run checks what it can. Windows programs end
# their text lines with CR LF; the comparisons drop the CR.
set -eu
arch=$1
korax=$2
source=$3
version=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
run() {  # run NAME ARGUMENTS...: NAME.out, NAME.err (without CRs) and the exit status in NAME.status
  name=$1
  shift
  status=0
  sh "$source/windows/wine-run.sh" "$arch" "$korax" "$@" > "$name.raw" 2> "$name.rawerr" ||
    status=$?
  tr -d '\r' < "$name.raw" > "$name.out"
  tr -d '\r' < "$name.rawerr" > "$name.err"
  echo "$status" > "$name.status"
}
expect() {  # expect NAME STATUS: the run ended with STATUS
  [ "$(cat "$1.status")" = "$2" ] || {
    echo "korax $1: exit status $(cat "$1.status"), expected $2" >&2
    cat "$1.out" "$1.err" >&2
    exit 1
  }
}

run version --version
expect version 0
printf 'korax %s\nlibkorax %s\n' "$version" "$version" | diff - version.out

# No driver: the library's status 3 and a failure.
run info info
expect info 1
grep -qx 'korax: open: PCI card 0 (selector 0x00000): no driver answers for any device (Driver or host interface card not installed.)' info.err
grep -q "test driver" info.err

# The doctor says what it can without a plug-in: the platform and which driver names answer.
run doctor doctor
expect doctor 1
grep -q '^platform	2, the NT drivers' doctor.out
grep -q '^  driver name	\\\\.\\KORAX: not found (last error 2)$' doctor.out
grep -q '^result	no device answered$' doctor.out

# The virtual device is no plug-in here.
run virtual info --virtual
expect virtual 1
grep -q 'through its test driver' virtual.err

# The container commands read through the real LZ interface and print what the Linux tool prints.
cp "$source/fuzz/corpus/u2f/firmware.u2f" .
run list u2f list firmware.u2f
expect list 0
diff "$source/tests/tools/firmware_u2f_list.txt" list.out

# Extracting into an existing file is refused without --force; with it the file is replaced whole
# (the chunk's 27 bytes after the 52 of the headers), and no temporary is left beside it.
printf 'an older and longer file' > chunk.bin
run keep u2f extract firmware.u2f --device 2 --output chunk.bin
expect keep 2
grep -q 'chunk.bin exists: give --force to replace it' keep.err
run extract u2f extract firmware.u2f --device 2 --output chunk.bin --force
expect extract 0
tail -c +53 firmware.u2f | head -c 27 | cmp - chunk.bin
[ -z "$(ls -A | grep '^\.chunk')" ]
echo "korax.exe: ok"
