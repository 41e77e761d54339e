// Why a driver plug-in is not loaded: every refusal keeps its reason, for korax doctor and the
// trace.
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <string>

#include "korax_driver.h"
#include "platform/plugin_provider.h"

namespace korax::platform {
namespace {

struct RefusalCase {
  const char* what;
  std::string path;
  std::string reasonPart;  // a part of the reason that names the cause
  std::uint32_t abiVersion;
};

std::string textFile() {
  const std::string path = ::testing::TempDir() + "korax-not-a-plugin.so";
  std::ofstream(path) << "This is a text file, not a shared object, and long enough to have a "
                         "whole ELF header's worth of bytes in it.\n";
  return path;
}

TEST(DriverPluginStatus, EveryRefusalSaysWhy) {
  const RefusalCase cases[] = {
      {"missing", "/nonexistent/korax-plugin.so", "No such file", 0},
      {"a text file", textFile(), "invalid ELF header", 0},
      {"no entry", KORAX_TEST_PLUGIN_NO_ENTRY_PATH, "undefined symbol: korax_driver_plugin", 0},
      {"no table", KORAX_TEST_PLUGIN_NO_TABLE_PATH, "offered no operation table", 0},
      {"another ABI", KORAX_TEST_PLUGIN_ABI_PATH, "ABI version 2, this library speaks 1", 2},
  };
  for (const RefusalCase& c : cases) {
    DriverPluginStatus status;
    status.loaded = true;  // overwritten by every load
    EXPECT_EQ(loadDriverPlugin(c.path, status), nullptr) << c.what;
    EXPECT_FALSE(status.loaded) << c.what;
    EXPECT_EQ(status.given, c.path) << c.what;
    EXPECT_EQ(status.path, c.path) << c.what;
    EXPECT_NE(status.reason.find(c.reasonPart), std::string::npos)
        << c.what << ": " << status.reason;
    EXPECT_EQ(status.abiVersion, c.abiVersion) << c.what;
  }
}

// Changes the current directory for the length of a test.
class InDirectory {
 public:
  explicit InDirectory(const std::string& directory) {
    if (getcwd(previous_, sizeof previous_) == nullptr) previous_[0] = '\0';
    EXPECT_EQ(chdir(directory.c_str()), 0);
  }
  ~InDirectory() { EXPECT_EQ(chdir(previous_), 0); }

 private:
  char previous_[PATH_MAX];
};

// A relative path is the current directory's, never a file the library search path finds.
TEST(DriverPluginStatus, ARelativePathIsTakenFromTheCurrentDirectory) {
  const std::filesystem::path plugin(KORAX_TEST_PLUGIN_PATH);
  const std::string elsewhere = ::testing::TempDir();
  InDirectory in(elsewhere);
  const std::string cwd = std::filesystem::current_path().string();

  DriverPluginStatus status;
  EXPECT_EQ(loadDriverPlugin(plugin.filename().string(), status), nullptr);
  EXPECT_EQ(status.path, cwd + "/" + plugin.filename().string());
  EXPECT_NE(status.reason.find("relative path is taken from the current directory"),
            std::string::npos)
      << status.reason;

  const std::string relative = std::filesystem::relative(plugin).string();
  EXPECT_NE(loadDriverPlugin(relative, status), nullptr) << status.reason;
  EXPECT_TRUE(status.loaded);
  EXPECT_EQ(status.given, relative);
  EXPECT_EQ(std::filesystem::path(status.path), cwd / std::filesystem::path(relative));
}

}  // namespace
}  // namespace korax::platform
