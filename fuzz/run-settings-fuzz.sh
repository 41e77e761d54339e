#!/bin/sh
# Runs the settings fuzz target (number arguments, the virtual device's variables) for a bounded
# time: run-settings-fuzz.sh [SECONDS] (default 30). See run-fuzz.sh for the build and the corpus.
# Refused settings print their reason on standard error: libFuzzer's -close_fd_mask=2 hides it.
set -eu
exec "$(dirname "$0")/run-fuzz.sh" settings "${1:-30}" -max_len=1024 -close_fd_mask=2
