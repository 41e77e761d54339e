// The NumPy and CSV sample files: the header NumPy reads, its rewrite with the final shape, a
// file that takes its name only when it is complete, its checkpoints as NAME.partial, and a write
// that fails (the file size limit) leaving every whole frame before it.
#include "tools/korax/npy_writer.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/korax/csv_writer.h"
#include "tools/output_file_checks.h"
#include "u2f/temp_dir.h"

namespace korax::testing {
namespace {

using cli::CsvWriter;
using cli::Existing;
using cli::kNpyHeaderBytes;
using cli::npyHeader;
using cli::NpyWriter;
using cli::SampleType;
using cli::WriteFailure;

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

// Abandoned unfinished (the program ends on an error), a file that holds no frame goes; one that
// holds frames stays as NAME.partial, readable with the frames of its last checkpoint.
TEST_F(SampleFileTest, AnUnfinishedFileStaysOnlyWhenItHoldsAFrame) {
  { NpyWriter writer(path_, Existing::kKeep, SampleType::kInt16, 1); }
  { CsvWriter writer(dir_.file("run.csv"), Existing::kKeep, SampleType::kInt16, {"a"}); }
  EXPECT_TRUE(std::filesystem::is_empty(dir_.file("")));
  {
    NpyWriter writer(path_, Existing::kKeep, SampleType::kInt16, 1);
    writer.append(std::vector<std::uint16_t>{7, 8});
    writer.checkpoint();
    writer.append(std::vector<std::uint16_t>{9});
  }
  EXPECT_FALSE(std::filesystem::exists(path_));
  EXPECT_EQ(contentOf(path_ + ".partial"), textOf(npyHeader(SampleType::kInt16, 2, 1)) +
                                               std::string("\x07\x00\x08\x00\x09\x00", 6));
}

// A checkpoint makes the partial file what it would be if finished now; the header counts only
// what was appended when it was taken.
TEST_F(SampleFileTest, CheckpointWritesTheShapeSoFarIntoThePartialFile) {
  NpyWriter npy(path_, Existing::kKeep, SampleType::kUint16, 2);
  CsvWriter csv(dir_.file("run.csv"), Existing::kKeep, SampleType::kInt16, {"a", "b"});
  for (cli::SampleFile* file :
       {static_cast<cli::SampleFile*>(&npy), static_cast<cli::SampleFile*>(&csv)}) {
    file->append(std::vector<std::uint16_t>{1, 2, 3, 0xFFFF});
    file->checkpoint();
    file->append(std::vector<std::uint16_t>{5, 6});
  }
  const std::string data("\x01\x00\x02\x00\x03\x00\xFF\xFF\x05\x00\x06\x00", 12);
  EXPECT_EQ(contentOf(path_ + ".partial"), textOf(npyHeader(SampleType::kUint16, 2, 2)) + data);
  EXPECT_EQ(contentOf(dir_.file("run.csv.partial")), "a,b\n1,2\n3,-1\n5,6\n");
  npy.finish();
  csv.finish();
  EXPECT_EQ(contentOf(path_), textOf(npyHeader(SampleType::kUint16, 3, 2)) + data);
  EXPECT_EQ(contentOf(dir_.file("run.csv")), "a,b\n1,2\n3,-1\n5,6\n");
  EXPECT_EQ(namesIn(dir_.file("")), (std::vector<std::string>{"run.csv", "run.npy"}));
}

// A partial file already there is an earlier run's that did not finish: its samples are kept
// unless the user said to replace files.
TEST_F(SampleFileTest, APartialFileLeftByAnEarlierRunIsKeptUnlessReplacing) {
  const std::string partial = dir_.write("run.npy.partial", bytesOf("earlier run"));
  try {
    NpyWriter writer(path_, Existing::kKeep, SampleType::kInt16, 1);
    ADD_FAILURE() << "the partial file was taken over";
  } catch (const cli::OutputExists& error) {
    EXPECT_EQ(std::string(error.what()),
              partial +
                  " exists: the samples of an earlier run that did not finish; keep them "
                  "elsewhere, or give --force to replace them");
  }
  EXPECT_EQ(contentOf(partial), "earlier run");
  NpyWriter writer(path_, Existing::kReplace, SampleType::kInt16, 1);
  writer.finish();
  EXPECT_EQ(namesIn(dir_.file("")), std::vector<std::string>{"run.npy"});
}

// A write beyond the file size limit (EFBIG, with SIGXFSZ ignored as the tool does) ends in the
// middle of a frame or a line: the file keeps the whole ones before it and is finished with them.
TEST_F(SampleFileTest, AFailedWriteKeepsEveryWholeFrameBeforeIt) {
  constexpr rlim_t kLimit = 4000;
  std::vector<std::uint16_t> samples(3 * 1000);
  for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<std::uint16_t>(i * 7);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit = {kLimit, RLIM_INFINITY};
    setrlimit(RLIMIT_FSIZE, &limit);
    NpyWriter npy(path_, Existing::kKeep, SampleType::kInt16, 3);
    CsvWriter csv(dir_.file("run.csv"), Existing::kKeep, SampleType::kInt16, {"a", "b", "c"});
    int failures = 0;
    for (cli::SampleFile* file :
         {static_cast<cli::SampleFile*>(&npy), static_cast<cli::SampleFile*>(&csv)}) {
      try {
        file->append(samples);
      } catch (const WriteFailure& failure) {
        failures += failure.reason() == "File too large";
      }
      file->finish();
    }
    _exit(failures == 2 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  const std::uint64_t frames = (kLimit - kNpyHeaderBytes) / 6;  // 645, and 2 bytes of the next
  EXPECT_EQ(contentOf(path_),
            textOf(npyHeader(SampleType::kInt16, frames, 3)) +
                std::string(reinterpret_cast<const char*>(samples.data()), frames * 6));
  const std::string csv = contentOf(dir_.file("run.csv"));
  std::string expected = "a,b,c\n";
  for (std::size_t i = 0; i < samples.size(); i += 3) {
    expected += std::to_string(static_cast<std::int16_t>(samples[i])) + "," +
                std::to_string(static_cast<std::int16_t>(samples[i + 1])) + "," +
                std::to_string(static_cast<std::int16_t>(samples[i + 2])) + "\n";
  }
  ASSERT_GT(csv.size(), kLimit - 21);  // no line is longer
  ASSERT_EQ(csv.back(), '\n');
  EXPECT_EQ(csv, expected.substr(0, csv.size()));
  EXPECT_EQ(namesIn(dir_.file("")), (std::vector<std::string>{"run.csv", "run.npy"}));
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
