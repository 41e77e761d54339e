#!/bin/sh
# The korax command line when something is wrong: each failure exits non-zero with a message that
# names the file and the problem, and no output file is ever left half written.
# cli_errors_test.sh PATH-TO-KORAX PATH-TO-FAILING-READ-PLUGIN
set -eu
korax=$1
failing_plugin=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# fails CODE MESSAGE ARGUMENT...: korax ARGUMENT... exits with CODE and says MESSAGE on stderr;
# wrong arguments (2) also show the usage. Standard output goes to $output.
output=out.txt
fails() {
  code=$1 message=$2
  shift 2
  status=0
  "$korax" "$@" >"$output" 2>err.txt || status=$?
  if [ "$status" != "$code" ] || ! grep -qF -- "$message" err.txt ||
    { [ "$code" = 2 ] && ! grep -q '^usage: korax ' err.txt; }; then
    echo "korax $*: exit $status (expected $code), expected '$message' in:" >&2
    cat err.txt >&2
    exit 1
  fi
}
# only NAME...: the directory holds exactly these files (no temporary left behind).
only() {
  [ "$(ls -A | sort | tr '\n' ' ')" = "$* " ] || { echo "files: $(ls -A)" >&2; exit 1; }
}

printf 'abcd' > data.bin
mkdir adir
"$korax" u2f pack fw.u2f --chunk data.bin function=0x300 >/dev/null

# Wrong arguments: the problem and the usage.
fails 2 "no TYPE given" catalogue
fails 2 "unknown TYPE 'colour'" catalogue colour 1
fails 2 "CODE is a number, not 'two'" catalogue product 1 two
fails 2 "function and device need PRODUCT and CODE" catalogue function 1
fails 2 "CODE is a number, not 'x'" catalogue chip x
fails 2 "CODE is required" error
fails 2 "CODE: 'zz' is not a 32-bit word" error zz
fails 2 "CODE: 'x' is not a number" status x
fails 2 "argument was not expected: 2" info 1 2
fails 2 "A subcommand is required" u2f
fails 2 "unknown command 'show'" u2f show
fails 2 "FILE is required" u2f list
fails 2 "argument was not expected: b" u2f list a b
fails 2 "FILE is required" u2f extract --output o
fails 2 "--output is required" u2f extract fw.u2f
fails 2 "--output: 1 required TEXT missing" u2f extract fw.u2f --output
fails 2 "--colour" u2f extract fw.u2f --colour 1 --output o
fails 2 "--output is required" u2f extract fw.u2f -o o
fails 2 "--device: 'two' is not a 32-bit word" u2f extract fw.u2f --device two --output o
fails 2 "argument was not expected: b.u2f" u2f extract a.u2f b.u2f --output o
fails 2 "OUT is required" u2f pack
fails 2 "--chunk: 1 required DATA [KEY=N]... missing" u2f pack x.u2f --chunk
fails 2 "argument was not expected: --bogus" u2f pack x.u2f --bogus
fails 2 "argument was not expected: y.u2f" u2f pack x.u2f y.u2f
fails 2 "argument was not expected: function=1" u2f pack x.u2f function=1
fails 2 "unknown key 'colour'" u2f pack x.u2f --chunk data.bin colour=1
fails 2 "unknown key 'size'" u2f pack x.u2f --chunk data.bin size=3
fails 2 "not a number: function=x" u2f pack x.u2f --chunk data.bin function=x
only adir data.bin err.txt fw.u2f out.txt

# Files that cannot be read, named with their problem.
fails 1 "cannot read chunk data adir: it is a directory" u2f pack x.u2f --chunk adir
fails 1 "cannot read chunk data absent.bin: No such file or directory" \
  u2f pack x.u2f --chunk absent.bin
fails 1 "absent.u2f: Open file error (No such file or directory)" u2f list absent.u2f
fails 1 "adir: Open file error (Is a directory)" u2f list adir
fails 1 "adir: Open file error (Is a directory)" u2f extract adir --output o
fails 1 "/dev/null: file header: Read file error" u2f list /dev/null
# A compressed file cut short inside its header has lost bytes: a read error, not an open error.
printf 'SZDD\210\360\047\063A\000' > cut.u2_
fails 1 "cut.u2_: file header: Read file error" u2f list cut.u2_
fails 1 "cut.u2_: Read file error" u2f extract cut.u2_ --output o
# A 60-byte container whose chunk claims 0x7FFFFFFF data bytes (memory 0x7FFFFFFB + size 4 keeps
# the header checksum when they become 0 and 0x7FFFFFFF) is refused before memory is reserved.
"$korax" u2f pack forged.u2f --chunk data.bin memory=0x7FFFFFFB >/dev/null
printf '\000\000\000\000\377\377\377\177' | dd of=forged.u2f bs=1 seek=36 conv=notrunc 2>/dev/null
fails 1 "forged.u2f: the chunk claims 2147483647 data bytes, but the file holds only 60 bytes" \
  u2f extract forged.u2f --output o
only adir cut.u2_ data.bin err.txt forged.u2f fw.u2f out.txt

# Slips that would lose a file: an output that is an input, or a file already there without
# --force. Refused (2) before anything is written; the files stay as they were.
printf ':00000001FF\r\n' > fw.hex
cp fw.u2f fw.copy
fails 2 "--output fw.u2f is the container itself: nothing written" u2f extract fw.u2f --output fw.u2f
fails 2 "--output ./fw.u2f is the container itself" u2f extract fw.u2f --output ./fw.u2f
fails 2 "OUT fw.hex is the chunk data fw.hex: nothing written" u2f pack fw.hex --chunk fw.hex
fails 2 "fw.u2f exists: give --force to replace it" u2f pack fw.u2f --chunk data.bin
fails 2 "data.bin exists: give --force to replace it" u2f extract fw.u2f --output data.bin
cmp fw.u2f fw.copy
[ "$(cat fw.hex)" = "$(printf ':00000001FF\r')" ] && [ "$(cat data.bin)" = abcd ]
"$korax" u2f pack fw.u2f --chunk data.bin function=0x301 --force >/dev/null
! cmp -s fw.u2f fw.copy
rm fw.copy fw.hex

# Inputs that never end (/dev/zero) are read up to the most such a file may hold, then refused.
for command in "hex check /dev/zero:4194304" "u2f pack z.u2f --chunk /dev/zero:67108864" \
  "rom write 0 /dev/zero --virtual --yes:4096" "pci-rom write 0 /dev/zero --virtual --yes:4096" \
  "firmware load /dev/zero --virtual:4194304"; do
  # shellcheck disable=SC2086
  fails 1 "/dev/zero: it holds more than ${command##*:} bytes" ${command%:*}
done
only adir cut.u2_ data.bin err.txt forged.u2f fw.u2f out.txt

# Writes that fail: the error is reported, and no half-written or temporary file stays.
output=/dev/full
fails 1 "cannot write standard output: No space left on device" status 0
fails 1 "cannot write standard output: No space left on device" help
fails 1 "cannot write standard output: No space left on device" u2f list fw.u2f
output=out.txt
fails 1 "cannot write /dev/full: No space left on device" u2f extract fw.u2f --output /dev/full
dd if=/dev/zero of=big.bin bs=1024 count=200 2>/dev/null
printf 'old' > kept.u2f
(
  ulimit -f 8
  fails 1 "cannot write big.u2f: File too large" u2f pack big.u2f --chunk big.bin
  fails 1 "cannot write kept.u2f: File too large" u2f pack kept.u2f --chunk big.bin --force
) || exit 1
only adir big.bin cut.u2_ data.bin err.txt forged.u2f fw.u2f kept.u2f out.txt
[ "$(cat kept.u2f)" = old ]

# A device whose reads fail: info reports what it can and exits non-zero.
export KORAX_DRIVER_PLUGIN="$failing_plugin"
fails 1 "korax: status word: " info 0
grep -q '^device	PCI card 0$' out.txt
echo "korax error handling: ok"
