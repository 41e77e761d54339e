// Containers in the SZDD compressed form read exactly like their plain form.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "u2f/container_files.h"

namespace korax::testing {
namespace {

// Everything the readers report about a file.
struct Reading {
  U2FFileHeader header{};
  std::vector<std::int32_t> versions, sizes;
  std::vector<std::vector<std::uint8_t>> data;
  std::vector<ErrorCode> results;

  bool operator==(const Reading& other) const {
    return std::memcmp(&header, &other.header, sizeof header) == 0 && versions == other.versions &&
           sizes == other.sizes && data == other.data && results == other.results;
  }
};

Reading readAll(const std::string& file, std::size_t chunks) {
  Reading reading;
  reading.results.push_back(GetHeaderU2F(file.c_str(), &reading.header));
  std::vector<U2FSelector> selectors(chunks);
  for (std::size_t i = 0; i < chunks; ++i)  // each selector picks one chunk by its function
    selectors[i] = {static_cast<std::int32_t>(i + 1), -1, -1, -1, -1, -1, -1, -1, -1};
  reading.versions.assign(chunks, 0);
  reading.sizes.assign(chunks, 0);
  const auto count = static_cast<std::uint32_t>(chunks);
  reading.results.push_back(GetSizeU2F(file.c_str(), -1, count, selectors.data(), nullptr,
                                       reading.versions.data(), reading.sizes.data()));
  std::vector<std::uint8_t*> destinations;
  for (std::size_t i = 0; i < chunks; ++i) {
    reading.data.emplace_back(static_cast<std::size_t>(std::max(reading.sizes[i], 0)));
    destinations.push_back(reading.data.back().data());
  }
  reading.results.push_back(
      DecodeU2F(file.c_str(), -1, count, selectors.data(), nullptr, nullptr, destinations.data()));
  return reading;
}

class CompressedContainer : public ContainerTest {
 protected:
  CompressedContainer() {
    chunks_ = {chunk(1, 7, pattern(100, 1)), chunk(2, 8, std::vector<std::uint8_t>(20000, 'x')),
               chunk(3, 9, pattern(50001, 5)), chunk(4, 10, {})};
  }
};

TEST_F(CompressedContainer, MscompressFormReadsAsThePlainForm) {
  if (std::system("command -v mscompress >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "mscompress is not installed";
  const std::string plain = dir_.write("plain.u2f", build());
  const std::string copy = dir_.write("packed.u2f", build());
  ASSERT_EQ(std::system(("mscompress '" + copy + "' >/dev/null").c_str()), 0);
  const std::string packed = copy + "_";
  ASSERT_TRUE(std::filesystem::exists(packed));
  ASSERT_LT(std::filesystem::file_size(packed), std::filesystem::file_size(plain));

  const Reading expected = readAll(plain, chunks_.size());
  EXPECT_EQ(expected.results, (std::vector<ErrorCode>{0, 0, 0}));
  EXPECT_EQ(expected.data[2], chunks_[2].data);
  EXPECT_TRUE(readAll(packed, chunks_.size()) == expected);
}

TEST_F(CompressedContainer, OwnCompressorFormReadsAsThePlainForm) {
  const auto bytes = build();
  const std::string plain = dir_.write("plain.u2f", bytes);
  const std::string packed = dir_.write("packed.u2_", u2f::compressSzdd(bytes));
  EXPECT_TRUE(readAll(packed, chunks_.size()) == readAll(plain, chunks_.size()));
}

// The compressed form of a damaged container reports the same damage.
TEST_F(CompressedContainer, DamageShowsThroughTheCompressedForm) {
  auto bytes = build();
  bytes[dataChecksumOffset(2)] ^= 1;
  const std::string packed = dir_.write("packed.u2_", u2f::compressSzdd(bytes));
  EXPECT_EQ(readAll(packed, chunks_.size()).results,
            (std::vector<ErrorCode>{0, 0, KORAX_U2F_CHECKSUM_ERROR}));
}

// A compressed file that ends inside its 14-byte header has lost its bytes: all three readers say
// so with a read error, as for a plain file cut short. Opening fails only when there is no file.
TEST_F(CompressedContainer, HeaderCutShortIsAReadError) {
  const auto packed = u2f::compressSzdd(build());
  for (const std::size_t length : {8u, 9u, 13u}) {
    SCOPED_TRACE(length);
    const std::string cut =
        dir_.write("cut.u2_", std::vector<std::uint8_t>(packed.begin(), packed.begin() + length));
    EXPECT_EQ(readAll(cut, chunks_.size()).results,
              std::vector<ErrorCode>(3, KORAX_U2F_READ_FILE_ERROR));
  }
  EXPECT_EQ(readAll(dir_.file("absent.u2_"), 1).results,
            std::vector<ErrorCode>(3, KORAX_U2F_OPEN_FILE_ERROR));
}

}  // namespace
}  // namespace korax::testing
