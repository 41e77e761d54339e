// Writing U2F containers: for the korax tool's pack command, test fixtures, benchmarks and fuzz
// corpus. Not part of the library, whose readers never write a container.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "korax.h"

namespace korax::u2f {

struct ChunkContent {
  // The key words; `size` and `checksum` are taken from `data` when the container is built.
  U2FChunkHeader key{};
  std::vector<std::uint8_t> data;
  std::uint8_t padByte = 0;  // fills the data up to a multiple of four bytes
};

// The data checksum of a chunk, computed plainly from its definition: the sum of the whole
// little-endian words, the tail (last byte shifted by 8 * (r - 1) when r = size mod 4 > 0, else the
// last whole word once more), and 0x12345678.
std::uint32_t referenceDataChecksum(std::span<const std::uint8_t> data);

// The bytes of a container with sound checksums.
std::vector<std::uint8_t> buildContainer(std::int32_t fileStamp, std::int32_t product,
                                         std::span<const ChunkContent> chunks);

// Byte offset of chunk `index`'s header in a container built from `chunks`.
std::size_t chunkOffset(std::span<const ChunkContent> chunks, std::size_t index);

// The SZDD compressed form of `data` (as the Windows file-compression utility writes it).
std::vector<std::uint8_t> compressSzdd(std::span<const std::uint8_t> data);

// Writes `bytes` to the file `path`; false on failure.
bool writeBytes(const std::string& path, std::span<const std::uint8_t> bytes);

}  // namespace korax::u2f
