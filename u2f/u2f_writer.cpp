/*
 * Builds a container in memory as a run of little-endian words and padded data, and can write
 * finished bytes to disk. buildContainer emits the four-word file header and then lets putChunk
 * append each chunk in order. chunkOffset repeats that layout as arithmetic, so a change to what
 * putChunk emits must be made there as well.
 */
#include "u2f/u2f_writer.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include "common/little_endian.h"

namespace korax::u2f {
namespace {

constexpr std::uint32_t kBase = 0x12345678;

void putWord(std::vector<std::uint8_t>& out, std::uint32_t word) {
  std::uint8_t bytes[4];
  storeLittleEndian32(bytes, word);
  out.insert(out.end(), bytes, bytes + 4);
}

std::uint32_t wordAt(std::span<const std::uint8_t> data, std::size_t at) {
  return loadLittleEndian32(data.subspan(at, 4).data());
}

// Rounds up to a multiple of four: 5 becomes 8, while 0 and 4 stay as they are.
std::size_t paddedSize(std::size_t size) {
  return (size + 3) / 4 * 4;
}

void putChunk(std::vector<std::uint8_t>& out, const ChunkContent& chunk) {
  U2FChunkHeader key = chunk.key;
  // The unpadded size goes into the header, whatever the caller left in the key.
  key.size = static_cast<std::int32_t>(chunk.data.size());
  const std::int32_t words[] = {key.function, key.version, key.device, key.chip,
                                key.speed,    key.memory,  key.size,   key.algorithm};
  // The header sum starts at kBase, adds the eight words and wraps modulo 2^32.
  std::uint32_t sum = kBase;
  for (const std::int32_t word : words) {
    putWord(out, static_cast<std::uint32_t>(word));
    sum += static_cast<std::uint32_t>(word);
  }
  putWord(out, sum);
  out.insert(out.end(), chunk.data.begin(), chunk.data.end());
  out.resize(out.size() + paddedSize(chunk.data.size()) - chunk.data.size(), chunk.padByte);
  // The checksum covers the data without its padding, so padByte never affects it.
  putWord(out, referenceDataChecksum(chunk.data));
}

}  // namespace

std::uint32_t referenceDataChecksum(std::span<const std::uint8_t> data) {
  const std::size_t whole = data.size() / 4;
  const std::size_t rest = data.size() % 4;
  std::uint32_t sum = kBase;
  for (std::size_t i = 0; i < whole; ++i) sum += wordAt(data, 4 * i);
  // For 6 bytes the sum takes the first word and byte 5 shifted left by 8; for 4 bytes it takes
  // the one word twice. Empty data leaves kBase alone.
  if (rest > 0)
    sum += static_cast<std::uint32_t>(data.back()) << (8 * (rest - 1));
  else if (!data.empty())
    sum += wordAt(data, data.size() - 4);
  return sum;
}

std::vector<std::uint8_t> buildContainer(std::int32_t fileStamp, std::int32_t product,
                                         std::span<const ChunkContent> chunks) {
  std::vector<std::uint8_t> out;
  // The offset just past the last chunk is the size of the whole container.
  out.reserve(chunkOffset(chunks, chunks.size()));
  const auto count = static_cast<std::uint32_t>(chunks.size());
  putWord(out, static_cast<std::uint32_t>(fileStamp));
  putWord(out, static_cast<std::uint32_t>(product));
  putWord(out, count);
  putWord(out, static_cast<std::uint32_t>(fileStamp) + static_cast<std::uint32_t>(product) + count +
                   kBase);
  for (const ChunkContent& chunk : chunks) putChunk(out, chunk);
  return out;
}

std::size_t chunkOffset(std::span<const ChunkContent> chunks, std::size_t index) {
  // 16 is the file header; 36 is eight key words and their sum, and the final 4 the data checksum.
  std::size_t offset = 16;
  for (std::size_t i = 0; i < index; ++i) offset += 36 + paddedSize(chunks[i].data.size()) + 4;
  return offset;
}

bool writeBytes(const std::string& path, std::span<const std::uint8_t> bytes) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "wb"), std::fclose);
  if (!file) return false;
  const bool written =
      bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file.get()) == bytes.size();
  // Buffered bytes may fail only when the file closes, so that result counts too. release() keeps
  // the deleter from closing the file again.
  return std::fclose(file.release()) == 0 && written;
}

}  // namespace korax::u2f
