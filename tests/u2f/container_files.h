// Container fixtures: chunk contents, a temp directory to write them to, byte patches.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "korax.h"
#include "u2f/temp_dir.h"
#include "u2f/u2f_writer.h"

namespace korax::testing {

// Builds small containers for the reader tests and gives the means to damage them at known places.
// A test keeps or replaces chunks_, turns it into bytes with build, may patch or shorten those
// bytes, and writes them to get a path for the readers. The offset helpers compute from chunks_,
// not from the bytes, so chunks_ must not change between building and patching.
inline std::vector<std::uint8_t> pattern(std::size_t length, std::uint8_t first) {
  std::vector<std::uint8_t> bytes(length);
  // Since 7 * 256 is 0 modulo 256, the first two terms alone would repeat every 256 bytes. The
  // shift moves each block on by one: with first = 1, byte 0 is 1 and byte 256 is 2, so data from
  // the wrong block shows up.
  for (std::size_t i = 0; i < length; ++i)
    bytes[i] = static_cast<std::uint8_t>(first + i * 7 + (i >> 8));
  return bytes;
}

inline u2f::ChunkContent chunk(std::int32_t function, std::int32_t version,
                               std::vector<std::uint8_t> data, std::int32_t device = 2) {
  u2f::ChunkContent content;
  content.key = {function, version, device, 2, 3, 0x30003, 0, 0x10000, 0};
  content.data = std::move(data);
  return content;
}

// Readers overwrite the -1 fields with the matched chunk's values, so take a fresh selector for
// each independent call.
inline U2FSelector anySelector() {
  return {-1, -1, -1, -1, -1, -1, -1, -1, -1};
}

// Stores the low byte first and does not grow the vector: at + 4 must not exceed its size.
inline void putWord(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t word) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(word >> (8 * i));
}

// The key words of a chunk header as the file holds them, with a sound header checksum.
inline std::vector<std::uint8_t> chunkHeaderBytes(const U2FChunkHeader& key) {
  const std::int32_t words[] = {key.function, key.version, key.device, key.chip,
                                key.speed,    key.memory,  key.size,   key.algorithm};
  std::vector<std::uint8_t> bytes(36);
  // The sum wraps modulo 2^32, so negative fields are fine; key.checksum is ignored.
  std::uint32_t sum = 0x12345678;
  for (std::size_t i = 0; i < 8; ++i) {
    putWord(bytes, 4 * i, static_cast<std::uint32_t>(words[i]));
    sum += static_cast<std::uint32_t>(words[i]);
  }
  putWord(bytes, 32, sum);
  return bytes;
}

// Three chunks: two of the Dravik firmware function (versions 0x20001 and 0x30000) around one
// interface image.
class ContainerTest : public ::testing::Test {
 protected:
  std::vector<u2f::ChunkContent> chunks_ = {chunk(0x10000, 0x20001, pattern(100, 1)),
                                            chunk(0x300, 5, pattern(7, 2), 0),
                                            chunk(0x10000, 0x30000, pattern(13, 3))};

  std::vector<std::uint8_t> build(std::int32_t product = 0) const {
    return u2f::buildContainer(0x1F2E, product, chunks_);
  }
  // The file name is fixed; tests needing several containers at once name them through dir_.
  std::string write(const std::vector<std::uint8_t>& bytes) const {
    return dir_.write("test.u2f", bytes);
  }
  std::string writeDefault() const { return write(build()); }
  std::size_t offsetOf(std::size_t index) const { return u2f::chunkOffset(chunks_, index); }
  // Data is padded to whole words: 7 bytes take 8, putting the checksum 44 bytes after the chunk's
  // start.
  std::size_t dataChecksumOffset(std::size_t index) const {
    return offsetOf(index) + 36 + (chunks_[index].data.size() + 3) / 4 * 4;
  }

  TempDir dir_;
};

}  // namespace korax::testing
