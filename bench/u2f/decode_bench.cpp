// DecodeU2F of a container with one 64 MiB chunk, against a plain sequential read of the same file
// and, for its compressed form, against the decompressor alone. Each reports speed_ratio =
// reference time / DecodeU2F time, both measured in the same iterations (goal: at least 0.5).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "korax.h"
#include "platform/lz_files.h"
#include "u2f/u2f_writer.h"

namespace {

constexpr std::size_t kChunkBytes = 64u << 20;
using Clock = std::chrono::steady_clock;

// The container files, made once for the whole run and removed at exit.
struct Files {
  std::filesystem::path directory;
  std::string plain, compressed;

  Files() {
    directory = std::filesystem::temp_directory_path() /
                ("korax-bench-" +
                 std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    std::filesystem::create_directories(directory);
    std::vector<std::uint8_t> data(kChunkBytes);
    std::uint32_t state = 1;
    for (auto& byte : data) {  // words of a small vocabulary: compressible, not trivial
      state = state * 1103515245 + 12345;
      byte = static_cast<std::uint8_t>("USB firmware image data "[(state >> 16) % 24]);
    }
    korax::u2f::ChunkContent chunk;
    chunk.key = {0x10000, 0x70000, 2, 2, 3, 0x30003, 0, 0, 0};
    chunk.data = std::move(data);
    const auto bytes = korax::u2f::buildContainer(1, 0, std::span(&chunk, 1));
    plain = (directory / "large.u2f").string();
    compressed = (directory / "large.u2_").string();
    korax::u2f::writeBytes(plain, bytes);
    korax::u2f::writeBytes(compressed, korax::u2f::compressSzdd(bytes));
  }
  ~Files() {
    std::error_code ignored;
    std::filesystem::remove_all(directory, ignored);
  }
};

const Files& files() {
  static const Files made;
  return made;
}

double seconds(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The plain read that delivers the same bytes: the file read sequentially in blocks into a buffer
// of the chunk's size.
void plainRead(const std::string& path, std::uint8_t* buffer) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), std::fclose);
  constexpr std::size_t kBlock = 64 * 1024;
  for (std::size_t at = 0; at < kChunkBytes; at += kBlock) {
    if (std::fread(buffer + at, 1, std::min(kBlock, kChunkBytes - at), file.get()) == 0) break;
  }
  benchmark::DoNotOptimize(buffer);
}

void expandOnly(const std::string& path, std::uint8_t*) {
  std::vector<std::uint8_t> expanded;
  korax::platform::expandSzdd(path.c_str(), expanded);
  benchmark::DoNotOptimize(expanded.data());
}

// Runs the reference and DecodeU2F in turn on `path`; DecodeU2F's time is the benchmark's time.
template <typename Reference>
void compare(benchmark::State& state, const std::string& path, Reference reference) {
  std::vector<std::uint8_t> destination(kChunkBytes, 0);
  std::vector<std::uint8_t> referenceBuffer(kChunkBytes, 0);
  std::uint8_t* destinations[] = {destination.data()};
  double referenceTime = 0;
  double decodeTime = 0;
  for (auto _ : state) {
    auto start = Clock::now();
    reference(path, referenceBuffer.data());
    referenceTime += seconds(start);
    U2FSelector selector = {0x10000, -1, -1, -1, -1, -1, -1, -1, -1};
    start = Clock::now();
    const ErrorCode result =
        DecodeU2F(path.c_str(), 0, 1, &selector, nullptr, nullptr, destinations);
    const double elapsed = seconds(start);
    decodeTime += elapsed;
    state.SetIterationTime(elapsed);
    if (result != KORAX_U2F_SUCCESS) state.SkipWithError("DecodeU2F failed");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kChunkBytes));
  state.counters["speed_ratio"] = decodeTime > 0 ? referenceTime / decodeTime : 0;
}

void DecodePlain(benchmark::State& state) {
  compare(state, files().plain, plainRead);
}
void DecodeCompressed(benchmark::State& state) {
  compare(state, files().compressed, expandOnly);
}

BENCHMARK(DecodePlain)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(DecodeCompressed)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
