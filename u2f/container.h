// The steps of reading a U2F container: file header, chunk headers, chunk data, skips.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "korax.h"
#include "u2f/container_file.h"

namespace korax::u2f {

inline constexpr std::size_t kFileHeaderBytes = 16;
inline constexpr std::size_t kChunkHeaderBytes = 36;

// Reads the 16-byte file header and checks its checksum (read file or checksum error).
ErrorCode readFileHeader(ContainerFile& file, U2FFileHeader& header);
// Reads a 36-byte chunk header and checks its checksum; a size with bit 31 set is a chunk error,
// since the chunk can neither be read nor skipped.
ErrorCode readChunkHeader(ContainerFile& file, U2FChunkHeader& header);
// Skips the chunk's data, pad bytes and data checksum.
void skipChunkBody(ContainerFile& file, const U2FChunkHeader& header);

// Gives the memory that the `length` bytes at `offset` of a chunk's data are read into, and may
// shorten `length` to what that memory holds; null stops the read with a memory error.
using BlockTarget = std::function<std::uint8_t*(std::size_t offset, std::size_t& length)>;
// Reads the chunk's data block by block into the memory that `target` gives (an empty target: a
// buffer of our own, the data is only checked), then the pad bytes and the data checksum, which it
// compares with the checksum of the data. Data bytes read before a short read stay stored.
ErrorCode readChunkBody(ContainerFile& file, const U2FChunkHeader& header, const BlockTarget& target);

}  // namespace korax::u2f
