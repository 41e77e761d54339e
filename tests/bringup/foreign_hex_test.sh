#!/bin/sh
# Intel HEX files written by tools from outside this project load through KORAX_LoadUSB into the
# virtual Dravik as an independent reader (python3-intelhex) reads them:
# foreign_hex_test.sh PATH-TO-load_hex_file. Skipped (exit 77) when a tool is missing.
set -eu
loader=$1
if ! command -v srec_cat >/dev/null 2>&1; then
  echo "SKIP: srec_cat is not installed (Debian package srecord; tools/install-deps.sh installs it)"
  exit 77
fi
python=""
for candidate in python3 /usr/bin/python3; do
  if command -v "$candidate" >/dev/null 2>&1 && "$candidate" -c 'import intelhex' 2>/dev/null; then
    python=$candidate
    break
  fi
done
if [ -z "$python" ]; then
  echo "SKIP: no python3 with the intelhex module (Debian package python3-intelhex;" \
    "tools/install-deps.sh installs it)"
  exit 77
fi
exec "$python" "$(dirname "$0")/foreign_hex_test.py" "$loader"
