// The three container readers on one fuzz input, read as a file (plain, or SZDD-compressed when it
// starts with that form's magic), with every kind of selector: any value, any version and size,
// the exact key words of the file's first chunk, one exact field, and words taken from the input.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "korax.h"
#include "platform/lz_files.h"

namespace {

// A memory file system when there is one: the input is written once per run.
std::string directory() {
  return access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
}

// The file that holds the current input; removed when the fuzzer exits.
struct InputFile {
  std::string path = directory() + "/korax-u2f-fuzz-" + std::to_string(getpid()) + ".u2f";
  ~InputFile() { std::remove(path.c_str()); }
};

const std::string& inputPath() {
  static const InputFile file;
  return file.path;
}

void writeInput(const std::uint8_t* data, std::size_t size) {
  std::FILE* file = std::fopen(inputPath().c_str(), "wb");
  if (file == nullptr) return;
  if (size > 0) std::fwrite(data, 1, size, file);
  std::fclose(file);
}

// The number of bytes the readers see: no chunk can deliver more into a destination.
std::size_t readableBytes() {
  auto stream = korax::platform::openLzStream(inputPath().c_str());
  if (!stream) return 0;
  std::size_t total = 0;
  char block[4096];
  for (int got; (got = stream->read(block, sizeof block)) > 0;)
    total += static_cast<std::size_t>(got);
  return total;
}

U2FSelector wordsAt(const std::uint8_t* data, std::size_t size, std::size_t at) {
  U2FSelector selector = {-1, -1, -1, -1, -1, -1, -1, -1, -1};
  if (at + sizeof selector <= size) std::memcpy(&selector, data + at, sizeof selector);
  return selector;
}

std::vector<U2FSelector> selectorsFor(const std::uint8_t* data, std::size_t size) {
  const U2FSelector any = {-1, -1, -1, -1, -1, -1, -1, -1, -1};
  U2FSelector anyVersionAndSize = any;
  anyVersionAndSize.version = 0;
  anyVersionAndSize.size = 0;
  const U2FSelector firstChunk = wordsAt(data, size, 16);
  U2FSelector oneField = any;
  oneField.function = firstChunk.function;
  U2FSelector looseFirst = firstChunk;
  looseFirst.version = 0;
  looseFirst.size = 0;
  const U2FSelector tail = wordsAt(data, size, size >= 36 ? size - 36 : 0);
  return {any, anyVersionAndSize, firstChunk, oneField, looseFirst, tail, any};
}

void decode(const std::vector<U2FSelector>& patterns, std::size_t count, std::int32_t product,
            std::size_t room, bool withDestinations) {
  std::vector<U2FSelector> selectors(patterns.begin(), patterns.begin() + count);
  std::vector<std::vector<std::uint8_t>> buffers(count, std::vector<std::uint8_t>(room + 1));
  std::vector<std::uint8_t*> destinations;
  for (std::size_t i = 0; i < count; ++i)
    destinations.push_back(i % 3 == 2 ? nullptr : buffers[i].data());
  std::vector<std::int32_t> versions(count);
  std::int32_t stamp = 0;
  DecodeU2F(inputPath().c_str(), product, static_cast<std::uint32_t>(count), selectors.data(),
            &stamp, versions.data(), withDestinations ? destinations.data() : nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  writeInput(data, size);
  U2FFileHeader header{};
  GetHeaderU2F(inputPath().c_str(), &header);
  const std::size_t room = readableBytes();
  const std::vector<U2FSelector> patterns = selectorsFor(data, size);

  std::vector<U2FSelector> selectors = patterns;
  std::vector<std::int32_t> versions(patterns.size()), sizes(patterns.size());
  std::int32_t stamp = 0;
  const auto count = static_cast<std::uint32_t>(patterns.size());
  GetSizeU2F(inputPath().c_str(), -1, count, selectors.data(), &stamp, versions.data(),
             sizes.data());
  GetSizeU2F(inputPath().c_str(), header.product, 0, nullptr, nullptr, nullptr, nullptr);

  for (std::size_t count1 = 1; count1 <= patterns.size(); count1 += 3)
    decode(patterns, count1, -1, room, true);
  decode(patterns, patterns.size(), header.product, room, false);
  decode(selectors, selectors.size(), -1, room, true);  // selectors filled back by GetSizeU2F
  return 0;
}
