// The checksums of the U2F container: header words and chunk data.
#pragma once

#include <cstddef>
#include <cstdint>

#include "korax.h"

namespace korax::u2f {

inline constexpr std::uint32_t kChecksumBase = 0x12345678;

std::uint32_t fileHeaderChecksum(const U2FFileHeader& header);
std::uint32_t chunkHeaderChecksum(const U2FChunkHeader& header);

// The data checksum of a chunk, fed block by block in file order: the sum of the whole
// little-endian words, plus a tail value (the last byte, shifted by its place in an incomplete last
// word, or the last whole word a second time), plus the base.
class DataChecksum {
 public:
  void add(const std::uint8_t* bytes, std::size_t length);
  std::uint32_t value() const;

 private:
  std::uint32_t sum_ = 0;
  std::uint32_t partial_ = 0;  // bytes of the incomplete word, little-endian
  unsigned filled_ = 0;        // bytes in partial_
  std::uint32_t lastWord_ = 0;
  std::uint8_t lastByte_ = 0;
  bool any_ = false;
};

}  // namespace korax::u2f
