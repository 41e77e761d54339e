#!/bin/sh
# Rebuilds the starting corpus of the U2F fuzz target with `korax u2f pack`:
# make-u2f-corpus.sh PATH-TO-KORAX (e.g. build/dev/tools/korax/korax).
set -eu
korax=$1
here=$(cd "$(dirname "$0")" && pwd)
corpus="$here/corpus/u2f"
data=$(mktemp -d)
trap 'rm -rf "$data"' EXIT
mkdir -p "$corpus"
printf 'Dravik firmware :1000000002' > "$data/firmware"
printf 'LCA' > "$data/three"
printf 'abcde' > "$data/five"
printf '12345678' > "$data/eight"
: > "$data/empty"

"$korax" u2f pack "$corpus/empty.u2f" --stamp 1 --product 0
"$korax" u2f pack "$corpus/firmware.u2f" --stamp 0x20070101 --product 0 \
  --chunk "$data/firmware" function=0x10000 version=0x70000 device=2 chip=2 speed=3 memory=0x30003
"$korax" u2f pack "$corpus/tails.u2f" --stamp 7 --product 1 \
  --chunk "$data/five" function=0x100 version=1 device=1 \
  --chunk "$data/empty" function=0x200 version=2 \
  --chunk "$data/three" function=0x300 version=3 chip=0x10000 \
  --chunk "$data/eight" function=0x100 version=4 device=1 algorithm=0x10001
"$korax" u2f pack "$corpus/tails-compressed.u2_" --compress --stamp 7 --product 1 \
  --chunk "$data/five" function=0x100 version=1 device=1 \
  --chunk "$data/firmware" function=0x10000 version=0x30000 device=2
