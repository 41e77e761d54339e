#include "u2f/container.h"

#include <algorithm>
#include <iterator>
#include <vector>

#include "u2f/checksum.h"

namespace korax::u2f {
namespace {

// Large enough that a chunk reads at the speed of the file, small enough to stay in cache.
constexpr std::size_t kBlockBytes = 64 * 1024;

std::int32_t wordAt(const std::uint8_t* bytes, std::size_t index) {
  const std::uint8_t* at = bytes + 4 * index;
  return static_cast<std::int32_t>(
      static_cast<std::uint32_t>(at[0]) | static_cast<std::uint32_t>(at[1]) << 8 |
      static_cast<std::uint32_t>(at[2]) << 16 | static_cast<std::uint32_t>(at[3]) << 24);
}

unsigned padBytes(std::int32_t size) {
  return (4 - static_cast<unsigned>(size) % 4) % 4;
}

}  // namespace

ErrorCode readFileHeader(LzFile& file, U2FFileHeader& header) {
  std::uint8_t bytes[kFileHeaderBytes];
  if (file.read(bytes, sizeof bytes) != sizeof bytes) return KORAX_U2F_READ_FILE_ERROR;
  header.fileStamp = wordAt(bytes, 0);
  header.product = wordAt(bytes, 1);
  header.chunkCount = static_cast<std::uint32_t>(wordAt(bytes, 2));
  header.checksum = static_cast<std::uint32_t>(wordAt(bytes, 3));
  return header.checksum == fileHeaderChecksum(header) ? KORAX_U2F_SUCCESS
                                                       : KORAX_U2F_CHECKSUM_ERROR;
}

ErrorCode readChunkHeader(LzFile& file, U2FChunkHeader& header) {
  std::uint8_t bytes[kChunkHeaderBytes];
  if (file.read(bytes, sizeof bytes) != sizeof bytes) return KORAX_U2F_READ_FILE_ERROR;
  std::int32_t* fields[] = {&header.function, &header.version,   &header.device,
                            &header.chip,     &header.speed,     &header.memory,
                            &header.size,     &header.algorithm, &header.checksum};
  for (std::size_t i = 0; i < std::size(fields); ++i) *fields[i] = wordAt(bytes, i);
  if (static_cast<std::uint32_t>(header.checksum) != chunkHeaderChecksum(header))
    return KORAX_U2F_CHECKSUM_ERROR;
  return header.size < 0 ? KORAX_U2F_CHUNK_ERROR : KORAX_U2F_SUCCESS;
}

void skipChunkBody(LzFile& file, const U2FChunkHeader& header) {
  file.skip(static_cast<std::uint64_t>(header.size) + padBytes(header.size) + 4);
}

ErrorCode readChunkBody(LzFile& file, const U2FChunkHeader& header, const DataSink& sink) {
  std::vector<std::uint8_t> block(std::min<std::size_t>(kBlockBytes, header.size + 8u));
  DataChecksum checksum;
  for (auto left = static_cast<std::size_t>(header.size); left > 0;) {
    const std::size_t got = file.read(block.data(), std::min(left, block.size()));
    checksum.add(block.data(), got);
    if (got > 0 && sink && !sink(block.data(), got)) return KORAX_U2F_MEMORY_ERROR;
    if (got < std::min(left, block.size())) return KORAX_U2F_READ_FILE_ERROR;
    left -= got;
  }
  // Pad bytes and the checksum word in one read: a short read is the same error for both.
  const std::size_t trailer = padBytes(header.size) + 4;
  if (file.read(block.data(), trailer) != trailer) return KORAX_U2F_READ_FILE_ERROR;
  const auto stored = static_cast<std::uint32_t>(wordAt(block.data() + trailer - 4, 0));
  return stored == checksum.value() ? KORAX_U2F_SUCCESS : KORAX_U2F_CHECKSUM_ERROR;
}

}  // namespace korax::u2f
