#!/bin/sh
# Rebuilds the starting corpus of the USB firmware text fuzz target: make-hex-corpus.sh.
# Each file is Intel HEX with CR LF line ends: a firmware image, the spaced layout, ignored record
# types in lower case, segments out of order, and a record shorter than its byte count.
set -eu
corpus="$(cd "$(dirname "$0")" && pwd)/corpus/hex"
mkdir -p "$corpus"
lines() {  # lines FILE LINE...: writes each line ended by CR LF
  file=$1
  shift
  : > "$file"
  for line in "$@"; do printf '%s\r\n' "$line" >> "$file"; done
}
lines "$corpus/firmware.hex" \
  ':10010000000000000300070075767778797A7B7C21' \
  ':100110007D7E7F808182838485868788898A8B8C97' \
  ':00000001FF'
lines "$corpus/spaced.hex" \
  ': 10 0040 00 000000000300070075767778797A7B7C E2' \
  ': 10 0050 00 7D7E7F808182838485868788898A8B8C 58' \
  ': 00 0000 01  FF'
lines "$corpus/types.hex" \
  ':020000040000FA' \
  ':020000021000ec' \
  ':101ff800000102030405060708090a0b0c0d0e0f61' \
  ':0400000500000000F7' \
  ':00000001FF'
lines "$corpus/segments.hex" \
  ':080000000000000000000000F8' \
  ':080020000000000000000000D8' \
  ':080008000000000000000000F0' \
  ':00000001FF'
lines "$corpus/short-record.hex" \
  ':0400000000000000FC' \
  ':10000000AABB' \
  ':00000001FF'
