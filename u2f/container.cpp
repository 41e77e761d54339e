/*
 * Reads the container strictly forward: the file header, then for each chunk its header followed
 * by either readChunkBody or skipChunkBody. Both body functions cover the data, the padding and
 * the checksum word, so after a success the file stands at the next chunk header. Each function
 * relies on the position that the one before it left, and after an error that position is no
 * longer usable for the walk.
 */
#include "u2f/container.h"

#include <algorithm>
#include <iterator>
#include <vector>

#include "common/little_endian.h"
#include "u2f/checksum.h"

namespace korax::u2f {
namespace {

// Data is read in blocks of this size: few platform calls, and the block just read is still in
// cache when its checksum is taken.
constexpr std::size_t kBlockBytes = 1024 * 1024;

std::int32_t wordAt(const std::uint8_t* bytes, std::size_t index) {
  return static_cast<std::int32_t>(loadLittleEndian32(bytes + 4 * index));
}

// Bytes that bring the data up to a multiple of four: size 5 gives 3, size 8 gives 0 through the
// outer remainder.
unsigned padBytes(std::int32_t size) {
  return (4 - static_cast<unsigned>(size) % 4) % 4;
}

}  // namespace

ErrorCode readFileHeader(ContainerFile& file, U2FFileHeader& header) {
  std::uint8_t bytes[kFileHeaderBytes];
  if (file.read(bytes, sizeof bytes) != sizeof bytes) return KORAX_U2F_READ_FILE_ERROR;
  header.fileStamp = wordAt(bytes, 0);
  header.product = wordAt(bytes, 1);
  header.chunkCount = static_cast<std::uint32_t>(wordAt(bytes, 2));
  header.checksum = static_cast<std::uint32_t>(wordAt(bytes, 3));
  return header.checksum == fileHeaderChecksum(header) ? KORAX_U2F_SUCCESS
                                                       : KORAX_U2F_CHECKSUM_ERROR;
}

ErrorCode readChunkHeader(ContainerFile& file, U2FChunkHeader& header) {
  std::uint8_t bytes[kChunkHeaderBytes];
  if (file.read(bytes, sizeof bytes) != sizeof bytes) return KORAX_U2F_READ_FILE_ERROR;
  std::int32_t* fields[] = {&header.function, &header.version,   &header.device,
                            &header.chip,     &header.speed,     &header.memory,
                            &header.size,     &header.algorithm, &header.checksum};
  for (std::size_t i = 0; i < std::size(fields); ++i) *fields[i] = wordAt(bytes, i);
  // Tested before the size, so a damaged size field is normally reported as a checksum error and
  // not as a chunk error.
  if (static_cast<std::uint32_t>(header.checksum) != chunkHeaderChecksum(header))
    return KORAX_U2F_CHECKSUM_ERROR;
  return header.size < 0 ? KORAX_U2F_CHUNK_ERROR : KORAX_U2F_SUCCESS;
}

void skipChunkBody(ContainerFile& file, const U2FChunkHeader& header) {
  // Widened to 64 bits before adding, since a size near the int32 maximum would overflow. Size 5
  // skips 5 + 3 + 4 = 12 bytes.
  file.skip(static_cast<std::uint64_t>(header.size) + padBytes(header.size) + 4);
}

ErrorCode readChunkBody(ContainerFile& file, const U2FChunkHeader& header, const BlockTarget& target) {
  const auto size = static_cast<std::size_t>(header.size);
  // The buffer is needed only without a target, and a small chunk gets no more than its own size.
  std::vector<std::uint8_t> scratch(target ? 0 : std::min(kBlockBytes, size));
  DataChecksum checksum;
  for (std::size_t offset = 0; offset < size;) {
    std::size_t wanted = std::min(kBlockBytes, size - offset);
    // The target may lower `wanted`; the next round then asks again from the new offset, so a
    // chunk can be spread over several pieces of memory.
    std::uint8_t* block = target ? target(offset, wanted) : scratch.data();
    if (block == nullptr) return KORAX_U2F_MEMORY_ERROR;
    const std::size_t got = file.read(block, wanted);
    checksum.add(block, got);
    if (got < wanted) return KORAX_U2F_READ_FILE_ERROR;
    offset += got;
  }
  // Pad bytes and the checksum word in one read: a short read is the same error for both.
  std::uint8_t trailer[7];
  // At most 3 pad bytes and 4 checksum bytes, which is what the 7-byte trailer holds.
  const std::size_t trailerBytes = padBytes(header.size) + 4;
  if (file.read(trailer, trailerBytes) != trailerBytes) return KORAX_U2F_READ_FILE_ERROR;
  const auto stored = static_cast<std::uint32_t>(wordAt(trailer + trailerBytes - 4, 0));
  return stored == checksum.value() ? KORAX_U2F_SUCCESS : KORAX_U2F_CHECKSUM_ERROR;
}

}  // namespace korax::u2f
