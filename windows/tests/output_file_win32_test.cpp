// The tool's output files on Windows appear whole or not at all: the temporary beside the target
// replaces it only at the commit (MoveFileExA), and a run that fails leaves the old file and no
// temporary behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/korax/output_file.h"
#include "tools/output_file_checks.h"
#include "u2f/temp_dir.h"

namespace korax::testing {
namespace {

using cli::Existing;
using cli::OutputExists;
using cli::OutputFile;

class OutputFileWin32Test : public ::testing::Test {
 protected:
  // The names in the directory: a temporary left behind shows up here.
  std::vector<std::string> names() const { return namesIn(dir_.file("")); }

  TempDir dir_;
  const std::string target_ = dir_.file("out.bin");
};

TEST_F(OutputFileWin32Test, CommitReplacesAnExistingFileWithEveryByte) {
  dir_.write("out.bin", bytesOf("old contents, longer than the new"));
  OutputFile file(target_, Existing::kReplace);
  file.write(bytesOf("HEAD new bytes"));
  file.writeAt(0, bytesOf("head"));  // a header patched at the end, as the NumPy writer does
  file.write(bytesOf("!"));
  EXPECT_EQ(contentOf(target_), "old contents, longer than the new");
  EXPECT_EQ(names().size(), 2u);  // the temporary lies beside the target until the commit
  file.commit();
  EXPECT_EQ(contentOf(target_), "head new bytes!");
  EXPECT_EQ(names(), std::vector<std::string>{"out.bin"});
}

TEST_F(OutputFileWin32Test, AnExistingFileToKeepIsRefusedBeforeAnythingIsWritten) {
  dir_.write("out.bin", bytesOf("old"));
  EXPECT_THROW(OutputFile(target_, Existing::kKeep), OutputExists);
  EXPECT_EQ(contentOf(target_), "old");
  EXPECT_EQ(names(), std::vector<std::string>{"out.bin"});
}

TEST_F(OutputFileWin32Test, RunThatEndsWithoutCommitLeavesTheOldFile) {
  dir_.write("out.bin", bytesOf("old"));
  {
    OutputFile file(target_, Existing::kReplace);
    file.write(bytesOf("half of the new file"));
  }  // an error on the way unwinds past the file
  EXPECT_EQ(contentOf(target_), "old");
  EXPECT_EQ(names(), std::vector<std::string>{"out.bin"});
}

TEST_F(OutputFileWin32Test, CommitThatCannotReplaceReportsItAndLeavesTheTarget) {
  // A directory in the target's place cannot be replaced by a file.
  std::filesystem::create_directory(target_);
  OutputFile file(target_, Existing::kReplace);
  file.write(bytesOf("new"));
  try {
    file.commit();
    FAIL() << "the commit succeeded";
  } catch (const std::runtime_error& error) {
    EXPECT_EQ(std::string(error.what()).rfind("cannot replace " + target_ + ": ", 0), 0u)
        << error.what();
  }
  EXPECT_TRUE(std::filesystem::is_directory(target_));
  EXPECT_EQ(names(), std::vector<std::string>{"out.bin"});
}

TEST_F(OutputFileWin32Test, CreateInAMissingDirectoryFailsNamingTheFile) {
  const std::string inMissing = dir_.file("missing\\out.bin");
  try {
    OutputFile file(inMissing, Existing::kReplace);
    FAIL() << "the file was created";
  } catch (const std::runtime_error& error) {
    EXPECT_EQ(std::string(error.what()).rfind("cannot create " + inMissing + ": ", 0), 0u)
        << error.what();
  }
}

TEST_F(OutputFileWin32Test, DeviceIsWrittenInPlace) {
  OutputFile file("NUL", Existing::kKeep);  // a device is no file to keep
  file.write(bytesOf("discarded"));
  file.commit();
  EXPECT_TRUE(names().empty());
}

}  // namespace
}  // namespace korax::testing
