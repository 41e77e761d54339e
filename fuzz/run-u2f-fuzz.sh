#!/bin/sh
# Runs the U2F reader fuzz target for a bounded time: run-u2f-fuzz.sh [SECONDS] (default 60).
# See run-fuzz.sh for the build, the corpus and where a crashing input goes.
set -eu
exec "$(dirname "$0")/run-fuzz.sh" u2f "${1:-60}" -max_len=4096
