// The three container readers: header checks, the chunk walk, selectors and fill-back, data and
// its checksum, short files.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <filesystem>

#include "u2f/checksum.h"
#include "u2f/container_files.h"

namespace korax::testing {
namespace {

constexpr std::int32_t kUnset = 0x7A7A7A7A;

TEST_F(ContainerTest, HeaderIsReadWithItsChecksum) {
  U2FFileHeader header{};
  EXPECT_EQ(GetHeaderU2F(writeDefault().c_str(), &header), KORAX_U2F_SUCCESS);
  EXPECT_EQ(header.fileStamp, 0x1F2E);
  EXPECT_EQ(header.product, 0);
  EXPECT_EQ(header.chunkCount, 3u);
  EXPECT_EQ(header.checksum, 0x1F2Eu + 3u + 0x12345678u);
}

// Header faults give the same result from all three readers; the header record, the file stamp
// and the output arrays stay as they were.
TEST_F(ContainerTest, HeaderFaultsEndEveryReader) {
  struct Case {
    const char* name;
    std::size_t keep;        // bytes of the file kept
    std::uint32_t checksum;  // header checksum word written
    ErrorCode result;
  };
  const std::uint32_t sound = 0x1F2Eu + 3u + 0x12345678u;
  for (const Case& c : {Case{"checksum off by one", SIZE_MAX, sound + 1, KORAX_U2F_CHECKSUM_ERROR},
                        Case{"15 bytes", 15, sound, KORAX_U2F_READ_FILE_ERROR},
                        Case{"empty", 0, sound, KORAX_U2F_READ_FILE_ERROR}}) {
    SCOPED_TRACE(c.name);
    auto bytes = build();
    putWord(bytes, 12, c.checksum);
    bytes.resize(std::min(bytes.size(), c.keep));
    const std::string file = write(bytes);
    U2FFileHeader header{1, 2, 3, 4};
    EXPECT_EQ(GetHeaderU2F(file.c_str(), &header), c.result);
    EXPECT_EQ(header.fileStamp, 1);
    EXPECT_EQ(header.checksum, 4u);
    U2FSelector selector = anySelector();
    std::int32_t stamp = kUnset, version = kUnset, size = kUnset;
    EXPECT_EQ(GetSizeU2F(file.c_str(), -1, 1, &selector, &stamp, &version, &size), c.result);
    std::uint8_t* destinations[] = {nullptr};
    EXPECT_EQ(DecodeU2F(file.c_str(), -1, 1, &selector, &stamp, &version, destinations), c.result);
    EXPECT_EQ(stamp, kUnset);
    EXPECT_EQ(version, kUnset);
    EXPECT_EQ(size, kUnset);
  }
}

TEST_F(ContainerTest, MissingFileIsAnOpenError) {
  U2FFileHeader header{};
  const std::string missing = dir_.file("absent.u2f");
  EXPECT_EQ(GetHeaderU2F(missing.c_str(), &header), KORAX_U2F_OPEN_FILE_ERROR);
  EXPECT_EQ(GetSizeU2F(missing.c_str(), -1, 0, nullptr, nullptr, nullptr, nullptr),
            KORAX_U2F_OPEN_FILE_ERROR);
  EXPECT_EQ(DecodeU2F(missing.c_str(), -1, 0, nullptr, nullptr, nullptr, nullptr),
            KORAX_U2F_OPEN_FILE_ERROR);
  EXPECT_EQ(GetHeaderU2F(nullptr, &header), KORAX_U2F_OPEN_FILE_ERROR);
  EXPECT_EQ(GetHeaderU2F(dir_.file("").c_str(), &header), KORAX_U2F_OPEN_FILE_ERROR);
}

TEST_F(ContainerTest, ProductMustMatchUnlessMinusOne) {
  const std::string file = write(build(1));
  U2FSelector selector = anySelector();
  std::int32_t stamp = kUnset, version = kUnset, size = kUnset;
  std::array<std::uint8_t, 128> data{};
  std::uint8_t* destinations[] = {data.data()};
  EXPECT_EQ(GetSizeU2F(file.c_str(), 0, 1, &selector, &stamp, &version, &size),
            KORAX_U2F_PRODUCT_ERROR);
  EXPECT_EQ(DecodeU2F(file.c_str(), 0, 1, &selector, &stamp, &version, destinations),
            KORAX_U2F_PRODUCT_ERROR);
  EXPECT_EQ(stamp, kUnset);
  EXPECT_EQ(version, kUnset);
  EXPECT_EQ(size, kUnset);
  EXPECT_EQ(selector.function, -1);
  EXPECT_EQ(data, (std::array<std::uint8_t, 128>{}));

  EXPECT_EQ(GetSizeU2F(file.c_str(), 1, 1, &selector, &stamp, &version, &size), KORAX_U2F_SUCCESS);
  U2FSelector again = anySelector();
  EXPECT_EQ(GetSizeU2F(file.c_str(), -1, 1, &again, &stamp, &version, &size), KORAX_U2F_SUCCESS);
  EXPECT_EQ(stamp, 0x1F2E);
}

TEST_F(ContainerTest, WithoutSelectorsEveryChunkHeaderIsStillChecked) {
  EXPECT_EQ(GetSizeU2F(writeDefault().c_str(), -1, 0, nullptr, nullptr, nullptr, nullptr),
            KORAX_U2F_SUCCESS);
  auto bytes = build();
  bytes[offsetOf(2) + 32] ^= 1;
  const std::string file = write(bytes);
  EXPECT_EQ(GetSizeU2F(file.c_str(), -1, 0, nullptr, nullptr, nullptr, nullptr),
            KORAX_U2F_CHECKSUM_ERROR);
  EXPECT_EQ(DecodeU2F(file.c_str(), -1, 0, nullptr, nullptr, nullptr, nullptr),
            KORAX_U2F_CHECKSUM_ERROR);
}

TEST_F(ContainerTest, EmptyContainerLeavesSelectorsAndSetsDefaults) {
  chunks_.clear();
  U2FSelector selector = anySelector();
  std::int32_t version = kUnset, size = kUnset;
  EXPECT_EQ(GetSizeU2F(writeDefault().c_str(), -1, 1, &selector, nullptr, &version, &size),
            KORAX_U2F_SUCCESS);
  EXPECT_EQ(version, -1);
  EXPECT_EQ(size, 0);
  const U2FSelector untouched = anySelector();
  EXPECT_EQ(std::memcmp(&selector, &untouched, sizeof selector), 0);
}

// Fill-back: fields holding -1 take the matched chunk's value (checksum included); 0 in version
// or size matches anything and stays 0; other values must be equal.
TEST_F(ContainerTest, MatchedSelectorIsFilledBack) {
  const U2FChunkHeader first = [&] {
    U2FChunkHeader key = chunks_[0].key;
    key.size = 100;
    key.checksum = static_cast<std::int32_t>(0x12345678u + 0x10000 + 0x20001 + 2 + 2 + 3 + 0x30003 +
                                             100 + 0x10000);
    return key;
  }();
  struct Case {
    const char* name;
    U2FSelector selector;
    U2FSelector expected;
    std::int32_t version;  // reported
  };
  const Case cases[] = {
      {"all -1",
       anySelector(),
       {first.function, first.version, first.device, first.chip, first.speed, first.memory,
        first.size, first.algorithm, first.checksum},
       0x20001},
      {"version and size 0",
       {-1, 0, -1, -1, -1, -1, 0, -1, 0},
       {first.function, 0, first.device, first.chip, first.speed, first.memory, 0, first.algorithm,
        0},
       0x30000},  // the third chunk differs only in version and size: it matches too
      {"exact function and version",
       {0x300, 5, -1, -1, -1, -1, -1, -1, 77},
       {0x300, 5, 0, 2, 3, 0x30003, 7, 0x10000, 77},
       5},
      {"no match",
       {0x300, 6, -1, -1, -1, -1, -1, -1, -1},
       {0x300, 6, -1, -1, -1, -1, -1, -1, -1},
       -1},
  };
  const std::string file = writeDefault();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    U2FSelector selector = c.selector;
    std::int32_t version = kUnset;
    std::uint8_t* destinations[] = {nullptr};
    EXPECT_EQ(DecodeU2F(file.c_str(), -1, 1, &selector, nullptr, &version, destinations),
              KORAX_U2F_SUCCESS);
    EXPECT_EQ(std::memcmp(&selector, &c.expected, sizeof selector), 0);
    EXPECT_EQ(version, c.version);
  }
}

TEST_F(ContainerTest, LowestMatchingIndexWinsAndLaterMatchesOverwrite) {
  // Selector 0 matches the first Dravik chunk; selector 1 (also all -1) is never reached.
  U2FSelector selectors[] = {{0x10000, 0, -1, -1, -1, -1, 0, -1, -1}, anySelector()};
  std::int32_t versions[2] = {kUnset, kUnset};
  std::int32_t sizes[2] = {kUnset, kUnset};
  EXPECT_EQ(GetSizeU2F(writeDefault().c_str(), -1, 2, selectors, nullptr, versions, sizes),
            KORAX_U2F_SUCCESS);
  // Both Dravik chunks match selector 0 (any version and size): the later one is reported.
  EXPECT_EQ(versions[0], 0x30000);
  EXPECT_EQ(sizes[0], 13);
  // The interface chunk in between goes to selector 1, which then describes it.
  EXPECT_EQ(versions[1], 5);
  EXPECT_EQ(sizes[1], 7);
  EXPECT_EQ(selectors[1].function, 0x300);
}

TEST_F(ContainerTest, DecodeFetchesMatchedChunksAndStopsWhenAllAreFetched) {
  auto bytes = build();
  bytes[offsetOf(2) + 32] ^= 1;  // the third chunk header is damaged
  const std::string file = write(bytes);
  U2FSelector selector = {0x10000, 0, -1, -1, -1, -1, 0, -1, -1};
  std::vector<std::uint8_t> data(100);
  std::uint8_t* destinations[] = {data.data()};
  std::int32_t version = kUnset;
  EXPECT_EQ(DecodeU2F(file.c_str(), -1, 1, &selector, nullptr, &version, destinations),
            KORAX_U2F_SUCCESS);
  EXPECT_EQ(data, chunks_[0].data);
  EXPECT_EQ(version, 0x20001);

  // Without destinations nothing is fetched and the walk reaches the damaged header.
  U2FSelector walking = anySelector();
  EXPECT_EQ(DecodeU2F(file.c_str(), -1, 1, &walking, nullptr, &version, nullptr),
            KORAX_U2F_CHECKSUM_ERROR);
  EXPECT_EQ(walking.version, 0x20001);
  EXPECT_EQ(version, 0x20001);
}

TEST_F(ContainerTest, NullDestinationEntrySkipsThatChunk) {
  U2FSelector selectors[] = {{0x300, -1, -1, -1, -1, -1, -1, -1, -1},
                             {0x10000, 0x30000, -1, -1, -1, -1, -1, -1, -1}};
  std::vector<std::uint8_t> data(13);
  std::uint8_t* destinations[] = {nullptr, data.data()};
  std::int32_t versions[2] = {};
  EXPECT_EQ(DecodeU2F(writeDefault().c_str(), -1, 2, selectors, nullptr, versions, destinations),
            KORAX_U2F_SUCCESS);
  EXPECT_EQ(data, chunks_[2].data);
  EXPECT_EQ(versions[0], 5);
  EXPECT_EQ(selectors[0].size, 7);
}

// The data checksum: whole little-endian words, then the last byte alone in its place in an
// incomplete word, or the last whole word a second time.
TEST_F(ContainerTest, DataChecksumTail) {
  struct Case {
    std::size_t size;
    std::uint32_t sound;  // by hand from 11 22 33 44 55 66 77 88
    std::uint32_t wrong;  // a plausible but wrong rule
  };
  const std::vector<std::uint8_t> bytes = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
  for (const Case& c : {Case{5, 0x566778DE, 0x566778DE + 0x55},  // tail counted once more
                        Case{6, 0x5667DE89, 0x5667DEDE},         // both tail bytes
                        Case{8, 0x67564533, 0xDEDEDEDE},         // last word once
                        Case{0, 0x12345678, 0}}) {
    SCOPED_TRACE(c.size);
    chunks_ = {chunk(1, 1, {bytes.begin(), bytes.begin() + static_cast<long>(c.size)})};
    EXPECT_EQ(u2f::referenceDataChecksum(chunks_[0].data), c.sound);
    for (const std::uint32_t stored : {c.sound, c.wrong}) {
      auto file = build();
      putWord(file, dataChecksumOffset(0), stored);
      std::vector<std::uint8_t> data(8, 0xCC);
      std::uint8_t* destinations[] = {data.data()};
      U2FSelector selector = anySelector();
      EXPECT_EQ(DecodeU2F(write(file).c_str(), -1, 1, &selector, nullptr, nullptr, destinations),
                stored == c.sound ? KORAX_U2F_SUCCESS : KORAX_U2F_CHECKSUM_ERROR);
      // A checksum mismatch keeps the bytes already stored.
      EXPECT_TRUE(std::equal(chunks_[0].data.begin(), chunks_[0].data.end(), data.begin()));
      EXPECT_EQ(data[c.size % 8], c.size == 8 ? 0x11 : 0xCC);
    }
  }
}

// The running data checksum gives the same value however the data is split into the blocks it is
// fed in.
TEST(DataChecksum, DoesNotDependOnTheBlocks) {
  const std::vector<std::uint8_t> data = pattern(11, 0x91);
  for (std::size_t size = 0; size <= data.size(); ++size) {
    const std::span<const std::uint8_t> bytes(data.data(), size);
    for (std::size_t first = 0; first <= size; ++first) {
      for (std::size_t second = first; second <= size; ++second) {
        u2f::DataChecksum checksum;
        checksum.add(bytes.data(), first);
        checksum.add(bytes.data() + first, second - first);
        checksum.add(bytes.data() + second, size - second);
        ASSERT_EQ(checksum.value(), u2f::referenceDataChecksum(bytes))
            << size << " split at " << first << " and " << second;
      }
    }
  }
}

TEST_F(ContainerTest, PadBytesAreIgnoredAndLargeChunksCrossBlocks) {
  constexpr std::size_t kLarge = (2u << 20) + 3;  // two whole read blocks and a tail
  chunks_ = {chunk(1, 1, pattern(5, 9)), chunk(2, 1, pattern(kLarge, 4)), chunk(3, 1, {})};
  chunks_[0].padByte = 0xEE;
  chunks_[1].padByte = 0xFF;
  const std::string file = writeDefault();
  U2FSelector selectors[] = {anySelector(), anySelector(), anySelector()};
  std::vector<std::uint8_t> first(5), second(kLarge);
  std::uint8_t empty = 0;
  std::uint8_t* destinations[] = {first.data(), second.data(), &empty};
  EXPECT_EQ(DecodeU2F(file.c_str(), -1, 3, selectors, nullptr, nullptr, destinations),
            KORAX_U2F_SUCCESS);
  EXPECT_EQ(first, chunks_[0].data);
  EXPECT_EQ(second, chunks_[1].data);
  EXPECT_EQ(selectors[2].size, 0);
}

// A file cut short: where the cut falls decides the result; stored data bytes stay stored.
TEST_F(ContainerTest, ShortFiles) {
  struct Case {
    const char* name;
    std::size_t keep;  // relative to the first chunk's header
    ErrorCode decoded;
    std::size_t stored;  // data bytes of the first chunk stored by DecodeU2F
  };
  const Case cases[] = {
      {"inside the chunk header", 20, KORAX_U2F_READ_FILE_ERROR, 0},
      {"inside the data", 36 + 40, KORAX_U2F_READ_FILE_ERROR, 40},
      {"inside the checksum word", 36 + 100 + 2, KORAX_U2F_READ_FILE_ERROR, 100},
      {"before the next chunk header", 36 + 100 + 4, KORAX_U2F_SUCCESS, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto bytes = build();
    bytes.resize(offsetOf(0) + c.keep);
    const std::string file = write(bytes);
    std::vector<std::uint8_t> data(100, 0xCC);
    std::uint8_t* destinations[] = {data.data()};
    U2FSelector selector = anySelector();
    EXPECT_EQ(DecodeU2F(file.c_str(), -1, 1, &selector, nullptr, nullptr, destinations), c.decoded);
    EXPECT_TRUE(std::equal(data.begin(), data.begin() + static_cast<long>(c.stored),
                           chunks_[0].data.begin()));
    EXPECT_TRUE(std::all_of(data.begin() + static_cast<long>(c.stored), data.end(),
                            [](std::uint8_t b) { return b == 0xCC; }));
  }
}

TEST_F(ContainerTest, ShortPadIsAReadError) {
  chunks_ = {chunk(1, 1, pattern(5, 1))};
  auto bytes = build();
  bytes.resize(offsetOf(0) + 36 + 6);
  std::vector<std::uint8_t> data(5);
  std::uint8_t* destinations[] = {data.data()};
  U2FSelector selector = anySelector();
  EXPECT_EQ(DecodeU2F(write(bytes).c_str(), -1, 1, &selector, nullptr, nullptr, destinations),
            KORAX_U2F_READ_FILE_ERROR);
  EXPECT_EQ(data, chunks_[0].data);
}

// A chunk that is only skipped: a file ending inside it is noticed at the next chunk header.
TEST_F(ContainerTest, FileEndingInsideASkippedChunk) {
  for (const bool last : {true, false}) {
    SCOPED_TRACE(last ? "last chunk" : "chunk before another");
    auto bytes = build();
    putWord(bytes, 8, last ? 1 : 2);
    putWord(bytes, 12, 0x1F2Eu + (last ? 1 : 2) + 0x12345678u);
    bytes.resize(offsetOf(0) + 36 + 50);
    U2FSelector none = {0x999, -1, -1, -1, -1, -1, -1, -1, -1};
    const ErrorCode expected = last ? KORAX_U2F_SUCCESS : KORAX_U2F_READ_FILE_ERROR;
    const std::string file = write(bytes);
    EXPECT_EQ(GetSizeU2F(file.c_str(), -1, 1, &none, nullptr, nullptr, nullptr), expected);
    EXPECT_EQ(DecodeU2F(file.c_str(), -1, 1, &none, nullptr, nullptr, nullptr), expected);
  }
}

// A size with bit 31 set can neither be read nor skipped: a chunk error, whether a selector would
// match the chunk or not, and the selector is not filled.
TEST_F(ContainerTest, NegativeSizeIsAChunkError) {
  auto bytes = u2f::buildContainer(
      0x1F2E, 0, std::vector<u2f::ChunkContent>{chunk(1, 1, {}), chunk(2, 1, {})});
  const auto header = chunkHeaderBytes({1, 1, 2, 2, 3, 0x30003, INT32_MIN + 4, 0x10000, 0});
  std::copy(header.begin(), header.end(), bytes.begin() + 16);
  const std::string file = write(bytes);
  for (const U2FSelector pattern :
       {anySelector(), U2FSelector{2, -1, -1, -1, -1, -1, -1, -1, -1}}) {
    U2FSelector selector = pattern;
    std::int32_t size = kUnset;
    EXPECT_EQ(GetSizeU2F(file.c_str(), -1, 1, &selector, nullptr, nullptr, &size),
              KORAX_U2F_CHUNK_ERROR);
    EXPECT_EQ(size, 0);
    std::vector<std::uint8_t> data(64);
    std::uint8_t* destinations[] = {data.data()};
    EXPECT_EQ(DecodeU2F(file.c_str(), -1, 1, &selector, nullptr, nullptr, destinations),
              KORAX_U2F_CHUNK_ERROR);
    EXPECT_EQ(selector.size, pattern.size);
  }
}

#if defined(__linux__)
std::size_t openDescriptors() {
  const std::filesystem::directory_iterator entries("/proc/self/fd");
  return static_cast<std::size_t>(std::distance(begin(entries), end(entries)));
}

// Every return after a successful open closes the file: success and the early end of DecodeU2F,
// each file fault, another product, and a memory fault.
TEST_F(ContainerTest, FileIsClosedOnEveryPath) {
  struct Case {
    const char* name;
    std::size_t at;   // byte of the file to change (SIZE_MAX: none)
    std::size_t cut;  // bytes kept
    ErrorCode decoded;
  };
  const Case cases[] = {
      {"sound", SIZE_MAX, SIZE_MAX, KORAX_U2F_SUCCESS},
      {"header checksum", 12, SIZE_MAX, KORAX_U2F_CHECKSUM_ERROR},
      {"chunk header checksum", offsetOf(0) + 32, SIZE_MAX, KORAX_U2F_CHECKSUM_ERROR},
      {"data checksum", dataChecksumOffset(0), SIZE_MAX, KORAX_U2F_CHECKSUM_ERROR},
      {"short data", SIZE_MAX, offsetOf(0) + 40, KORAX_U2F_READ_FILE_ERROR},
  };
  auto* unusable = reinterpret_cast<std::int32_t*>(16);  // on the never-mapped first page
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto bytes = build();
    if (c.at != SIZE_MAX) bytes[c.at] ^= 0x80;
    bytes.resize(std::min(bytes.size(), c.cut));
    const std::string file = write(bytes);
    const std::size_t before = openDescriptors();
    U2FFileHeader header{};
    GetHeaderU2F(file.c_str(), &header);
    U2FSelector selectors[] = {anySelector(), anySelector()};
    GetSizeU2F(file.c_str(), -1, 2, selectors, nullptr, nullptr, nullptr);
    if (c.at != 12) {
      EXPECT_EQ(GetSizeU2F(file.c_str(), 1, 0, nullptr, nullptr, nullptr, nullptr),
                KORAX_U2F_PRODUCT_ERROR);
      EXPECT_EQ(GetSizeU2F(file.c_str(), -1, 1, selectors, nullptr, nullptr, unusable),
                KORAX_U2F_MEMORY_ERROR);
    }
    std::vector<std::uint8_t> data(100);
    std::uint8_t* destinations[] = {data.data()};
    U2FSelector selector = anySelector();
    EXPECT_EQ(DecodeU2F(file.c_str(), -1, 1, &selector, nullptr, nullptr, destinations), c.decoded);
    EXPECT_EQ(openDescriptors(), before);
  }
}
#endif

}  // namespace
}  // namespace korax::testing
