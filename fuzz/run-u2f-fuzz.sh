#!/bin/sh
# Builds the U2F reader fuzz target with clang, libFuzzer and AddressSanitizer in build/fuzz and runs
# it for a bounded time: run-u2f-fuzz.sh [SECONDS] (default 60). The starting corpus in fuzz/corpus/u2f
# is read, new inputs go to build/fuzz/u2f-corpus, a crashing input to build/fuzz/.
set -eu
seconds=${1:-60}
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/fuzz"

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DKORAX_BUILD_FUZZ=ON -DKORAX_SANITIZE=ON -DKORAX_BUILD_TESTS=OFF -DKORAX_BUILD_BENCH=OFF
cmake --build "$build" --target u2f_fuzz -j2

mkdir -p "$build/u2f-corpus"
"$build/fuzz/u2f_fuzz" -max_total_time="$seconds" -max_len=4096 -timeout=20 -rss_limit_mb=2048 \
  -artifact_prefix="$build/" "$build/u2f-corpus" "$root/fuzz/corpus/u2f"
