#!/bin/sh
# Runs the USB firmware text fuzz target for a bounded time: run-hex-fuzz.sh [SECONDS] (default
# 45). See run-fuzz.sh for the build, the corpus and where a crashing input goes.
set -eu
exec "$(dirname "$0")/run-fuzz.sh" hex "${1:-45}" -max_len=16384 -dict="$(dirname "$0")/hex.dict"
