// Files the tool writes appear whole or not at all.
#include "tools/korax/output_file.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "tools/output_file_checks.h"
#include "u2f/temp_dir.h"

namespace korax::testing {
namespace {

using cli::Existing;
using cli::OutputFile;
using Bytes = std::vector<std::uint8_t>;

class OutputFileTest : public ::testing::Test {
 protected:
  // The names in the directory: a temporary left behind shows up here.
  std::vector<std::string> names() const { return namesIn(dir_.file("")); }
  // The message of the error that `action` throws, or "(none)".
  template <typename Action>
  static std::string errorOf(Action action) {
    try {
      action();
    } catch (const std::runtime_error& error) {
      return error.what();
    }
    return "(none)";
  }

  TempDir dir_;
  const std::string target_ = dir_.file("out.bin");
};

TEST_F(OutputFileTest, CommitReplacesTheTargetKeepingItsMode) {
  dir_.write("out.bin", bytesOf("old contents"));
  chmod(target_.c_str(), 0640);
  OutputFile file(target_, Existing::kReplace);
  file.write(bytesOf("new "));
  file.write(bytesOf("bytes"));
  EXPECT_EQ(contentOf(target_), "old contents");  // nothing shows before the commit
  file.commit();
  EXPECT_EQ(contentOf(target_), "new bytes");
  EXPECT_EQ(names(), std::vector<std::string>{"out.bin"});
  struct stat status {};
  ASSERT_EQ(stat(target_.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0640u);
}

TEST_F(OutputFileTest, NewFileGetsTheModeOfAnyNewFile) {
  const mode_t mask = umask(022);
  {
    OutputFile file(target_, Existing::kKeep);
    file.commit();
  }
  umask(mask);
  struct stat status {};
  ASSERT_EQ(stat(target_.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0644u);
  EXPECT_EQ(contentOf(target_), "");
}

TEST_F(OutputFileTest, WithoutCommitNothingChanges) {
  { OutputFile(dir_.file("new.bin"), Existing::kKeep).write(bytesOf("lost")); }
  dir_.write("out.bin", bytesOf("old"));
  { OutputFile(target_, Existing::kReplace).write(bytesOf("lost")); }
  EXPECT_EQ(names(), std::vector<std::string>{"out.bin"});
  EXPECT_EQ(contentOf(target_), "old");
}

// A write beyond the file size limit fails with EFBIG (the tool ignores SIGXFSZ, as the child
// does here); the target keeps its old bytes and no temporary stays.
TEST_F(OutputFileTest, WriteBeyondTheFileSizeLimitLeavesTheTargetAsItWas) {
  dir_.write("out.bin", bytesOf("old"));
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit = {4096, RLIM_INFINITY};
    setrlimit(RLIMIT_FSIZE, &limit);
    const std::string message = errorOf([&] {
      OutputFile file(target_, Existing::kReplace);
      file.write(Bytes(100000, 0x5A));
      file.commit();
    });
    const bool named = message == "cannot write " + target_ + ": File too large";
    _exit(named ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  EXPECT_EQ(names(), std::vector<std::string>{"out.bin"});
  EXPECT_EQ(contentOf(target_), "old");
}

// A target that cannot be replaced (a device) is written in place; a full disk is reported.
TEST_F(OutputFileTest, FullDeviceIsReported) {
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  EXPECT_EQ(errorOf([] {
              OutputFile file("/dev/full", Existing::kKeep);
              file.write(bytesOf("data"));
              file.commit();
            }),
            "cannot write /dev/full: No space left on device");
}

TEST_F(OutputFileTest, UnusableTargetsAreNamedWithTheirProblem) {
  std::filesystem::create_directory(dir_.file("directory"));
  const struct {
    std::string path, message;
  } cases[] = {
      {dir_.file("directory"), "cannot create " + dir_.file("directory") + ": Is a directory"},
      {dir_.file("missing/out.bin"),
       "cannot create " + dir_.file("missing/out.bin") + ": No such file or directory"},
  };
  for (const auto& test : cases)
    EXPECT_EQ(errorOf([&] { OutputFile file(test.path, Existing::kReplace); }), test.message);
  EXPECT_EQ(names(), std::vector<std::string>{"directory"});
}

TEST_F(OutputFileTest, SymbolicLinkStaysALinkToTheNewContents) {
  dir_.write("real.bin", bytesOf("old"));
  std::filesystem::create_symlink("real.bin", target_);
  OutputFile file(target_, Existing::kReplace);
  file.write(bytesOf("new"));
  file.commit();
  EXPECT_TRUE(std::filesystem::is_symlink(target_));
  EXPECT_EQ(contentOf(dir_.file("real.bin")), "new");
  EXPECT_EQ(names(), (std::vector<std::string>{"out.bin", "real.bin"}));
}

// Without --force a file that is there stays, reached directly or through a link; a device is
// written in place as before, since it holds nothing to lose.
TEST_F(OutputFileTest, AnExistingFileIsKeptUnlessReplacing) {
  dir_.write("out.bin", bytesOf("old"));
  std::filesystem::create_symlink("out.bin", dir_.file("link.bin"));
  for (const std::string& path : {target_, dir_.file("link.bin")}) {
    try {
      OutputFile file(path, Existing::kKeep);
      ADD_FAILURE() << path << " was opened";
    } catch (const cli::OutputExists& error) {
      EXPECT_EQ(std::string(error.what()), path + " exists: give --force to replace it");
    }
  }
  EXPECT_EQ(names(), (std::vector<std::string>{"link.bin", "out.bin"}));
  EXPECT_EQ(contentOf(target_), "old");
  if (access("/dev/null", W_OK) == 0) OutputFile("/dev/null", Existing::kKeep).commit();
}

// A recording written by name (as a library that opens its own files does): placed, it takes the
// target's name; abandoned, it goes unless it holds a frame.
TEST_F(OutputFileTest, PartialFileIsPlacedOrLeftAsItsRecordingDeserves) {
  const struct {
    bool recorded, placed;
    std::vector<std::string> names;
  } cases[] = {
      {false, false, {}},
      {true, false, {"out.bin.partial"}},
      {true, true, {"out.bin"}},
  };
  for (const auto& test : cases) {
    {
      cli::PartialFile partial(target_, Existing::kReplace);
      EXPECT_EQ(partial.path(), target_ + ".partial");
      dir_.write("out.bin.partial", bytesOf("frames"));
      if (test.recorded) partial.recorded();
      if (test.placed) partial.place();
    }
    EXPECT_EQ(names(), test.names) << test.recorded << test.placed;
    std::filesystem::remove(target_);
    std::filesystem::remove(target_ + ".partial");
  }
  dir_.write("out.bin", bytesOf("old"));
  EXPECT_THROW(cli::PartialFile(target_, Existing::kKeep), cli::OutputExists);
}

TEST_F(OutputFileTest, SameFileSeesThroughSpellingsAndLinks) {
  dir_.write("a.bin", bytesOf("a"));
  dir_.write("b.bin", bytesOf("b"));
  std::filesystem::create_symlink("a.bin", dir_.file("soft.bin"));
  std::filesystem::create_hard_link(dir_.file("a.bin"), dir_.file("hard.bin"));
  std::filesystem::create_directory(dir_.file("sub"));
  const struct {
    std::string first, second;
    bool same;
  } cases[] = {
      {dir_.file("a.bin"), dir_.file("sub/../a.bin"), true},
      {dir_.file("a.bin"), dir_.file("soft.bin"), true},
      {dir_.file("a.bin"), dir_.file("hard.bin"), true},
      {dir_.file("new.json"), dir_.file("sub/../new.json"), true},  // neither exists yet
      {dir_.file("a.bin"), dir_.file("b.bin"), false},
      {dir_.file("new.json"), dir_.file("new.npy"), false},
  };
  for (const auto& test : cases)
    EXPECT_EQ(cli::sameFile(test.first, test.second), test.same)
        << test.first << " and " << test.second;
}

}  // namespace
}  // namespace korax::testing
