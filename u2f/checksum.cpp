/*
 * Computes additive checksums modulo 2^32, each starting from the same base. The header sums take
 * their fields at once, while DataChecksum carries an incomplete word from one add() to the next,
 * so the way data is cut into blocks does not change the result. value() alters nothing and can be
 * called at any point.
 */
#include "u2f/checksum.h"

#include "common/little_endian.h"

namespace korax::u2f {
namespace {

// The sum of `count` whole little-endian words; kept free of other state so that it vectorises.
std::uint32_t sumOfWords(const std::uint8_t* bytes, std::size_t count) {
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i < count; ++i) sum += loadLittleEndian32(bytes + 4 * i);
  return sum;
}

}  // namespace

std::uint32_t fileHeaderChecksum(const U2FFileHeader& header) {
  return static_cast<std::uint32_t>(header.fileStamp) + static_cast<std::uint32_t>(header.product) +
         header.chunkCount + kChecksumBase;
}

std::uint32_t chunkHeaderChecksum(const U2FChunkHeader& header) {
  // The checksum field is left out, as it holds the value that this sum is compared with.
  const std::int32_t words[] = {header.function, header.version, header.device, header.chip,
                                header.speed,    header.memory,  header.size,   header.algorithm};
  std::uint32_t sum = kChecksumBase;
  for (const std::int32_t word : words) sum += static_cast<std::uint32_t>(word);
  return sum;
}

void DataChecksum::add(const std::uint8_t* bytes, std::size_t length) {
  if (length == 0) return;
  any_ = true;
  // Taken before the pointer and length move, while the end of the block is still known.
  lastByte_ = bytes[length - 1];
  // Finish an incomplete word first, then take whole words, then keep the rest.
  while (filled_ != 0 && length > 0) {
    partial_ |= static_cast<std::uint32_t>(*bytes++) << (8 * filled_);
    --length;
    if (++filled_ == 4) {
      sum_ += partial_;
      lastWord_ = partial_;
      partial_ = 0;
      filled_ = 0;
    }
  }
  if (length >= 4) {
    const std::size_t words = length / 4;
    sum_ += sumOfWords(bytes, words);
    lastWord_ = loadLittleEndian32(bytes + 4 * (words - 1));
    bytes += 4 * words;
    length -= 4 * words;
  }
  for (; length > 0; ++bytes, --length)
    partial_ |= static_cast<std::uint32_t>(*bytes) << (8 * filled_++);
}

std::uint32_t DataChecksum::value() const {
  std::uint32_t tail = 0;
  // For the bytes 01 02 03 04 05 06, sum_ is 0x04030201 and the tail is 06 shifted by 8, so the
  // result is 0x16375E79; byte 05 does not count. Without data only the base remains.
  if (filled_ > 0)
    tail = static_cast<std::uint32_t>(lastByte_) << (8 * (filled_ - 1));
  else if (any_)
    tail = lastWord_;
  return sum_ + tail + kChecksumBase;
}

}  // namespace korax::u2f
