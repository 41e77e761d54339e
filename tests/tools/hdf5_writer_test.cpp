// The HDF5 sample file: the sidecar's fields as attributes, and the file's life as NAME.partial
// until the run ends, through a checkpoint and a crash, and after a failed write.
#include "tools/korax/hdf5_writer.h"

#include <gtest/gtest.h>
#include <hdf5.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/tools/output_file_checks.h"
#include "u2f/temp_dir.h"

namespace korax::testing {
namespace {

using cli::Existing;
using cli::JsonValue;
using cli::SampleType;
using cli::WriteFailure;
using Kind = JsonValue::Kind;

TEST(Hdf5Attributes, FlattenObjectsTransposeArraysOfObjectsAndLeaveOutNulls) {
  JsonValue fields = JsonValue::object();
  fields.set("frames", 12)
      .set("timing", JsonValue::object().set("rate", 2.5).set("assumed", true))
      .set("none", JsonValue())
      .set("empty", JsonValue::array())
      .set("meta", JsonValue::object())
      .set("ranges", JsonValue::array().push(0).push(3))
      .set("mixed_numbers", JsonValue::array().push(1).push(0.5))
      .set("mixed_kinds", JsonValue::array().push(1).push("a"))
      .set("names", JsonValue::array().push("a").push(JsonValue()));
  JsonValue columns = JsonValue::array();
  columns.push(JsonValue::object().set("input", 4).set("output", 3));
  columns.push(JsonValue::object().set("input", 5).set("tag", "x"));
  fields.set("columns", std::move(columns));

  const std::vector<std::pair<std::string, std::string>> expected = {
      {"frames", "12"},
      {"timing.rate", "2.5"},
      {"timing.assumed", "true"},
      {"ranges", "[0, 3]"},
      {"mixed_numbers", "[1, 0.5]"},
      {"mixed_kinds", "\"[1, \\\"a\\\"]\""},  // kept as its JSON text
      {"names", "[\"a\", \"\"]"},
      {"columns.input", "[4, 5]"},
      {"columns.output", "[3, null]"},  // NaN where the column has no output
      {"columns.tag", "[\"\", \"x\"]"}};
  const auto attributes = cli::hdf5Attributes(fields);
  ASSERT_EQ(attributes.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    std::string text = attributes[i].second.text();
    text.pop_back();
    EXPECT_EQ(attributes[i].first, expected[i].first);
    EXPECT_EQ(text, expected[i].second) << expected[i].first;
  }
  const JsonValue& output = attributes[8].second.asArray()[1];
  EXPECT_TRUE(output.kind() == Kind::kNumber && std::isnan(output.asNumber()));
}

// Sample s of a run: s * 7, as 16 bits.
std::vector<std::uint16_t> block(std::uint64_t first, std::size_t count) {
  std::vector<std::uint16_t> samples(count);
  for (std::size_t i = 0; i < count; ++i) samples[i] = static_cast<std::uint16_t>((first + i) * 7);
  return samples;
}

// The dataset's frame count, and that its first `frames` frames are the run's samples.
hsize_t checkSamples(const std::string& path, std::uint32_t columns, hsize_t frames) {
  const hid_t file = H5Fopen(path.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT);
  EXPECT_GE(file, 0) << path;
  if (file < 0) return 0;
  const hid_t dataset = H5Dopen2(file, "samples", H5P_DEFAULT);
  const hid_t space = H5Dget_space(dataset);
  hsize_t dims[2] = {0, 0};
  H5Sget_simple_extent_dims(space, dims, nullptr);
  EXPECT_EQ(dims[1], columns);
  std::vector<std::uint16_t> samples(dims[0] * dims[1]);
  EXPECT_GE(H5Dread(dataset, H5T_NATIVE_UINT16, H5S_ALL, H5S_ALL, H5P_DEFAULT, samples.data()), 0);
  samples.resize(std::min<hsize_t>(frames, dims[0]) * columns);
  EXPECT_EQ(samples, block(0, samples.size()));
  H5Sclose(space);
  H5Dclose(dataset);
  H5Fclose(file);
  return dims[0];
}

class Hdf5WriterTest : public ::testing::Test {
 protected:
  static constexpr std::uint32_t kColumns = 3;
  std::unique_ptr<cli::SampleFile> create() {
    return cli::createHdf5Writer(path_, Existing::kKeep, SampleType::kUint16, kColumns);
  }
  // Appends `frames` frames in blocks of at most 5000, from frame `first`.
  static void append(cli::SampleFile& file, std::uint64_t first, std::uint64_t frames) {
    for (std::uint64_t done = 0; done < frames;) {
      const std::uint64_t count = std::min<std::uint64_t>(5000, frames - done);
      file.append(block((first + done) * kColumns, count * kColumns));
      done += count;
    }
  }

  TempDir dir_;
  const std::string path_ = dir_.file("run.h5");
  const std::string partial_ = path_ + ".partial";
};

TEST_F(Hdf5WriterTest, IsWrittenAsPartialAndPutInPlaceWholeByFinish) {
  auto file = create();
  append(*file, 0, 50000);  // several chunks of 21845 frames
  EXPECT_EQ(namesIn(dir_.file("")), std::vector<std::string>{"run.h5.partial"});
  file->finish();
  EXPECT_EQ(namesIn(dir_.file("")), std::vector<std::string>{"run.h5"});
  EXPECT_EQ(checkSamples(path_, kColumns, 50000), 50000u);
}

TEST_F(Hdf5WriterTest, LeavesNothingWithoutFramesAndKeepsTheFramesOfAnUnfinishedRun) {
  create().reset();  // an error before the run
  EXPECT_TRUE(namesIn(dir_.file("")).empty());
  auto file = create();
  append(*file, 0, 700);
  file.reset();  // an error during the run
  EXPECT_EQ(namesIn(dir_.file("")), std::vector<std::string>{"run.h5.partial"});
  EXPECT_EQ(checkSamples(partial_, kColumns, 700), 700u);
}

// Runs `write` in a child process that ends without closing anything, as a crash would; its exit
// status.
int inChild(const std::function<int()>& write) {
  const pid_t child = fork();
  if (child == 0) {
    try {
      _exit(write());
    } catch (const std::exception& error) {
      std::fprintf(stderr, "%s\n", error.what());
      _exit(255);
    }
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

TEST_F(Hdf5WriterTest, AFileLeftByACrashHoldsTheFramesOfTheLastCheckpoint) {
  ASSERT_EQ(inChild([&] {
              auto file = create();
              append(*file, 0, 30000);
              file->checkpoint();
              append(*file, 30000, 1234);
              return 0;
            }),
            0);
  EXPECT_EQ(namesIn(dir_.file("")), std::vector<std::string>{"run.h5.partial"});
  EXPECT_GE(checkSamples(partial_, kColumns, 30000), 30000u);
}

TEST_F(Hdf5WriterTest, AFailedWriteSaysWhyAndKeepsEveryFrameBeforeIt) {
  // A file size limit fails the writes once the file would grow past it, as a full disk does; the
  // file is then completed with the frames it holds and put in place. The child tells the frames
  // it appended through a pipe.
  int frames[2];
  ASSERT_EQ(pipe(frames), 0);
  ASSERT_EQ(inChild([&] {
              std::signal(SIGXFSZ, SIG_IGN);
              const rlimit limit{2500000, 2500000};
              setrlimit(RLIMIT_FSIZE, &limit);
              auto file = create();
              int appended = 0;
              try {
                for (;; ++appended) {
                  append(*file, appended * 5000, 5000);
                  if (appended % 10 == 0) file->checkpoint();
                }
              } catch (const WriteFailure& failure) {
                if (failure.reason() != "File too large" ||
                    file->frames() != static_cast<std::uint64_t>(appended) * 5000)
                  return 2;
              }
              file->finish();
              return write(frames[1], &appended, sizeof appended) == sizeof appended ? 0 : 1;
            }),
            0);
  int appended = 0;
  ASSERT_EQ(read(frames[0], &appended, sizeof appended), static_cast<ssize_t>(sizeof appended));
  close(frames[0]);
  close(frames[1]);
  ASSERT_GT(appended, 0);
  EXPECT_EQ(namesIn(dir_.file("")), std::vector<std::string>{"run.h5"});
  EXPECT_EQ(checkSamples(dir_.file("run.h5"), kColumns, UINT64_MAX), appended * 5000u);
}

}  // namespace
}  // namespace korax::testing
