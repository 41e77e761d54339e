// The hosted platform's diagnostic trace (KORAX_TRACE): every driver operation of whatever is
// loaded, with its result, in the wire trace's format.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/hosted_platform.h"
#include "platform/plugin_provider.h"
#include "platform/trace.h"

namespace korax::platform {
namespace {

using Lines = std::vector<std::string>;

std::string fileText(const std::string& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

TEST(HostedTrace, RecordsEveryOperationOfALoadedPluginWithItsResult) {
  DriverPluginStatus status;
  auto plugin = loadDriverPlugin(KORAX_TEST_PLUGIN_PATH, status);
  ASSERT_TRUE(plugin) << status.reason;
  HostedConfig config;
  config.providers.push_back(plugin);
  config.ports.push_back({0, 0xFFFF, plugin});
  config.trace = std::make_shared<Trace>();
  HostedPlatform hosted(config);

  const Handle handle = hosted.createFile("\\\\.\\KORAX", OpenMode::kDriverUnbuffered);
  ASSERT_NE(handle, kInvalidHandle);
  EXPECT_EQ(hosted.createFile("\\\\.\\KORAXU0", OpenMode::kDriverUnbuffered), kInvalidHandle);
  EXPECT_FALSE(hosted.deviceControl(handle, 0x8000240C, nullptr, 0, nullptr, 0, nullptr));
  const std::uint16_t words[2] = {0x1002, 0x8000};
  EXPECT_TRUE(hosted.writeFile(handle, words, 4, nullptr));
  std::uint16_t read[2] = {};
  EXPECT_TRUE(hosted.readFile(handle, read, 4, nullptr));
  hosted.portReadWords(0x3E4, read, 2);
  hosted.portReadWords(0x3E4, read, 2);
  EXPECT_TRUE(hosted.closeHandle(handle));

  EXPECT_EQ(
      config.trace->lines(),
      (Lines{"open \\\\.\\KORAX", "open \\\\.\\KORAXU0 -> fail 2", "reserve -> fail 170",
             "write 0: 1002 8000", "read 0: 2 words", "port-read 0x3e4: 2 words x 2", "close"}));
}

// With nothing loaded there is no endpoint to trace, yet the failed open is what a user needs.
TEST(HostedTrace, RecordsAFailedOpenWhenNoDriverIsLoaded) {
  HostedConfig config;
  config.trace = std::make_shared<Trace>();
  HostedPlatform hosted(config);
  EXPECT_EQ(hosted.createFile("\\\\.\\KORAXD3", OpenMode::kDriverUnbuffered), kInvalidHandle);
  EXPECT_EQ(config.trace->lines(), Lines{"open \\\\.\\KORAXD3 -> fail 2"});
}

// A file trace shows each line as it comes (the last one without its end, which waits for the
// run's count) and holds nothing else in memory.
TEST(HostedTrace, AFileTraceWritesEachLineAsItComes) {
  const std::string path = ::testing::TempDir() + "korax-file-trace.txt";
  {
    Trace trace(std::fopen(path.c_str(), "w"));
    trace.add("open \\\\.\\KORAX");
    trace.add("read 4: 1 word");
    trace.add("read 4: 1 word");
    EXPECT_EQ(fileText(path), "open \\\\.\\KORAX\nread 4: 1 word");
    trace.add("close");
    EXPECT_EQ(fileText(path), "open \\\\.\\KORAX\nread 4: 1 word x 2\nclose");
    EXPECT_EQ(trace.lines(), Lines{"close"});
  }
  EXPECT_EQ(fileText(path), "open \\\\.\\KORAX\nread 4: 1 word x 2\nclose\n");
  std::remove(path.c_str());
}

// KORAX_TRACE in a child process: the file opens at start and names the plug-in first; a file that
// cannot be written is known at start and leaves no trace.
TEST(HostedTrace, TheEnvironmentOpensTheFileAtStartOrSaysWhyNot) {
  const std::string path = ::testing::TempDir() + "korax-environment-trace.txt";
  std::remove(path.c_str());
  EXPECT_EXIT(
      {
        ::unsetenv("KORAX_DRIVER_PLUGIN");
        ::setenv("KORAX_TRACE", path.c_str(), 1);
        {
          HostedPlatform hosted(HostedConfig::fromEnvironment());
          hosted.createFile("\\\\.\\KORAX", OpenMode::kDriverUnbuffered);
        }
        std::_Exit(fileText(path) == "plug-in none\nopen \\\\.\\KORAX -> fail 2\n" ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  std::remove(path.c_str());

  EXPECT_EXIT(
      {
        ::setenv("KORAX_DRIVER_PLUGIN", "/nonexistent/plugin.so", 1);
        ::setenv("KORAX_TRACE", "/nonexistent/directory/trace.txt", 1);
        const HostedConfig config = HostedConfig::fromEnvironment();
        const EnvironmentReport& report = config.report;
        std::_Exit(config.trace == nullptr &&
                           report.tracePath == "/nonexistent/directory/trace.txt" &&
                           report.traceError == "No such file or directory" &&
                           report.plugin.given == "/nonexistent/plugin.so" &&
                           report.plugin.reason.find("No such file") != std::string::npos
                       ? 0
                       : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace korax::platform
