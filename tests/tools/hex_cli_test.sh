#!/bin/sh
# korax hex check end to end: hex_cli_test.sh PATH-TO-KORAX.
set -eu
korax=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
lines() {  # lines FILE LINE...: writes each line ended by CR LF
  file=$1
  shift
  : > "$file"
  for line in "$@"; do printf '%s\r\n' "$line" >> "$file"; done
}

# A loadable text with one wrong checksum: listed, reported, not enforced.
lines good.hex ':020000021000EC' ':0400100001A2B3C4D2' ':01001400FFEC' ':0100200011EE' ':00000001FF'
"$korax" hex check good.hex > good.txt
grep -q '^	2	0	0x0010	4	ok$' good.txt
grep -q '^	4	0	0x0020	1	bad$' good.txt
grep -q '^0	0x0010	5	0x0014$' good.txt
grep -q '^1	0x0020	1	0x0020$' good.txt
grep -q '^checksum	line 4	found 0xEE, expected 0xCE (not enforced)$' good.txt
grep -q '^result	loadable: 2 segment(s), with checksum mismatches$' good.txt

# The good text shows its extended address record as without effect, and nothing else.
grep -q '^warning	line 1	record type 2 (an extended address) has no effect' good.txt
test "$(grep -c '^warning' good.txt)" = 1

# What loads other than it seems: records after the end record, segments over the same addresses.
lines odd.hex ':0400100001A2B3C4D2' ':0200120055AAED' ':00000001FF' ':0100300011BE'
"$korax" hex check odd.hex > odd.txt
grep -q '^warning	0x0012-0x0013	segments overlap' odd.txt
grep -q '^warning	line 4	records follow the end record and are never read$' odd.txt
grep -q '^result	loadable: 2 segment(s)' odd.txt

# LF line ends: the file's problem and its fix lead, on any line that has them.
printf ':0400100001A2B3C4D2\n:00000001FF\n' > lf.hex
printf ':0400100001A2B3C4D2\r\n:00000001FF\n' > mixed.hex
for file in lf.hex:1 mixed.hex:2; do
  status=0
  "$korax" hex check "${file%:*}" > lf.txt 2> lf.err || status=$?
  [ "$status" = 1 ] || { echo "${file%:*}: exit $status" >&2; exit 1; }
  head -n 1 lf.err | grep -q "^korax: ${file%:*} line ${file#*:} ends in LF alone.*unix2dos ${file%:*})$"
done

# Every fault with its line; the command fails.
lines bad.hex ':0400000001A2B3C4' ':04001000G1A2B3C4' '' ':10002000AABB' ':0120000011'
if "$korax" hex check bad.hex > bad.txt; then
  echo "a faulty text passed" >&2
  exit 1
fi
grep -q '^fault	line 2	character other than a hexadecimal digit in a field$' bad.txt
grep -q '^fault	line 3	empty line$' bad.txt
grep -q '^fault	line 4	line ends before its record does' bad.txt
grep -q '^fault	line 5	segment starts at 0x2000 or above$' bad.txt
grep -q '^fault	line 6	text ends without an end-of-file record$' bad.txt
grep -q '^result	refused: 5 fault(s)' bad.txt

# A file it cannot read is a failure naming the file; wrong arguments are a usage error.
status=0
"$korax" hex check . > /dev/null 2> error.txt || status=$?
check_status() {  # check_status EXPECTED ACTUAL
  [ "$1" = "$2" ] || { echo "exit status: expected $1, got $2" >&2; exit 1; }
}
check_status 1 $status
grep -q '^korax: cannot read \.: it is a directory$' error.txt
status=0
"$korax" hex check missing.hex > /dev/null 2>&1 || status=$?
check_status 1 $status
status=0
"$korax" hex verify good.hex > /dev/null 2> error.txt || status=$?
check_status 2 $status
grep -q "^korax: unknown command 'verify'" error.txt
grep -q '^usage: korax hex SUBCOMMAND$' error.txt
echo "korax hex check: ok"
