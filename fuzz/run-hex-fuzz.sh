#!/bin/sh
# Builds the USB firmware text fuzz target with clang, libFuzzer and AddressSanitizer in build/fuzz
# and runs it for a bounded time: run-hex-fuzz.sh [SECONDS] (default 45). The starting corpus in
# fuzz/corpus/hex is read, new inputs go to build/fuzz/hex-corpus, a crashing input to build/fuzz/.
set -eu
seconds=${1:-45}
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/fuzz"

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DKORAX_BUILD_FUZZ=ON -DKORAX_SANITIZE=ON -DKORAX_BUILD_TESTS=OFF -DKORAX_BUILD_BENCH=OFF
cmake --build "$build" --target hex_fuzz -j2

mkdir -p "$build/hex-corpus"
"$build/fuzz/hex_fuzz" -max_total_time="$seconds" -max_len=16384 -timeout=20 -rss_limit_mb=2048 \
  -dict="$root/fuzz/hex.dict" -artifact_prefix="$build/hex-" "$build/hex-corpus" \
  "$root/fuzz/corpus/hex"
