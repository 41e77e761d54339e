#!/bin/sh
# Builds one fuzz target with clang, libFuzzer and AddressSanitizer in build/fuzz and runs it for a
# bounded time: run-fuzz.sh NAME SECONDS [LIBFUZZER-OPTION...]. The target is NAME_fuzz; its
# starting corpus in fuzz/corpus/NAME is read, new inputs go to build/fuzz/NAME-corpus, a crashing
# input to build/fuzz/NAME-crash-....
set -eu
name=$1
seconds=$2
shift 2
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/fuzz"

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DKORAX_BUILD_FUZZ=ON -DKORAX_SANITIZE=ON -DKORAX_BUILD_TESTS=OFF -DKORAX_BUILD_BENCH=OFF
cmake --build "$build" --target "${name}_fuzz" -j2

mkdir -p "$build/$name-corpus"
"$build/fuzz/${name}_fuzz" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 \
  -artifact_prefix="$build/$name-" "$@" "$build/$name-corpus" "$root/fuzz/corpus/$name"
