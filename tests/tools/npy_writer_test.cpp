// The NumPy and CSV sample files: the header NumPy reads, its rewrite with the final shape, and a
// file that appears only when it is complete.
#include "tools/korax/npy_writer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/korax/csv_writer.h"
#include "u2f/temp_dir.h"

namespace korax::testing {
namespace {

using cli::CsvWriter;
using cli::Existing;
using cli::kNpyHeaderBytes;
using cli::npyHeader;
using cli::NpyWriter;
using cli::SampleType;

std::string contentOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string textOf(const std::array<std::uint8_t, kNpyHeaderBytes>& header) {
  return std::string(header.begin(), header.end());
}

TEST(NpyHeader, IsVersionOneWithTheDictionaryPaddedToAlignedDataAndANewline) {
  const std::string header = textOf(npyHeader(SampleType::kInt16, 1234, 3));
  ASSERT_EQ(header.size(), 128u);  // the data starts 64-byte aligned
  EXPECT_EQ(header.substr(0, 8), std::string("\x93NUMPY\x01\x00", 8));
  // The header length, little-endian, counts everything after the 10-byte preamble.
  EXPECT_EQ(static_cast<unsigned char>(header[8]) + 256 * static_cast<unsigned char>(header[9]),
            118);
  const std::string dictionary = "{'descr': '<i2', 'fortran_order': False, 'shape': (1234, 3), }";
  EXPECT_EQ(header.substr(10, dictionary.size()), dictionary);
  EXPECT_EQ(header.find_first_not_of(' ', 10 + dictionary.size()), 127u);
  EXPECT_EQ(header.back(), '\n');
}

TEST(NpyHeader, NamesTheTypeAndFitsTheLargestShape) {
  EXPECT_NE(textOf(npyHeader(SampleType::kUint16, 0, 1)).find("'descr': '<u2'"), std::string::npos);
  const std::string largest = textOf(npyHeader(SampleType::kInt16, UINT64_MAX, UINT32_MAX));
  EXPECT_NE(largest.find("(18446744073709551615, 4294967295)"), std::string::npos);
  EXPECT_EQ(largest.back(), '\n');
}

class SampleFileTest : public ::testing::Test {
 protected:
  TempDir dir_;
  const std::string path_ = dir_.file("run.npy");
};

TEST_F(SampleFileTest, FinishRewritesTheShapeAndKeepsEverySampleInOrder) {
  std::vector<std::uint16_t> first{1, 2, 0xFFFF, 4};
  std::vector<std::uint16_t> second{5, 6};
  {
    NpyWriter writer(path_, Existing::kKeep, SampleType::kInt16, 2);
    writer.append(first);
    writer.append({});
    writer.append(second);
    EXPECT_EQ(writer.frames(), 3u);
    // Until it is finished the file is not there: a reader never sees the placeholder shape.
    EXPECT_FALSE(std::filesystem::exists(path_));
    writer.finish();
  }
  const std::string content = contentOf(path_);
  ASSERT_EQ(content.size(), kNpyHeaderBytes + 12);
  EXPECT_EQ(content.substr(0, kNpyHeaderBytes), textOf(npyHeader(SampleType::kInt16, 3, 2)));
  const std::string data = content.substr(kNpyHeaderBytes);
  EXPECT_EQ(data, std::string("\x01\x00\x02\x00\xFF\xFF\x04\x00\x05\x00\x06\x00", 12));
}

TEST_F(SampleFileTest, AnEmptyRunIsAValidArrayOfNoFrames) {
  NpyWriter writer(path_, Existing::kKeep, SampleType::kUint16, 4);
  writer.finish();
  EXPECT_EQ(contentOf(path_), textOf(npyHeader(SampleType::kUint16, 0, 4)));
}

TEST_F(SampleFileTest, AnUnfinishedFileLeavesNothingBehind) {
  {
    NpyWriter writer(path_, Existing::kKeep, SampleType::kInt16, 1);
    writer.append(std::vector<std::uint16_t>{7});
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir_.file("")));
}

TEST_F(SampleFileTest, APartOfAFrameIsRefused) {
  NpyWriter npy(path_, Existing::kKeep, SampleType::kInt16, 3);
  EXPECT_THROW(npy.append(std::vector<std::uint16_t>{1, 2}), std::logic_error);
  CsvWriter csv(dir_.file("run.csv"), Existing::kKeep, SampleType::kInt16, {"a", "b"});
  EXPECT_THROW(csv.append(std::vector<std::uint16_t>{1}), std::logic_error);
}

TEST_F(SampleFileTest, CsvHasTheColumnNamesAndOneLinePerFrameInTheSamplesType) {
  const std::vector<std::uint16_t> samples{0, 0x8000, 0xFFFF, 12};
  for (const auto& [type, expected] :
       {std::pair{SampleType::kInt16, "input0,input3\n0,-32768\n-1,12\n"},
        std::pair{SampleType::kUint16, "input0,input3\n0,32768\n65535,12\n"}}) {
    const std::string path = dir_.file("run.csv");
    CsvWriter writer(path, Existing::kReplace, type, {"input0", "input3"});
    writer.append(std::span(samples).first(2));
    writer.append(std::span(samples).last(2));
    writer.finish();
    EXPECT_EQ(contentOf(path), expected);
    EXPECT_EQ(writer.frames(), 2u);
  }
}

}  // namespace
}  // namespace korax::testing
