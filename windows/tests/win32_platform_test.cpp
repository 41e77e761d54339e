// The win32 platform as the library uses it on Windows: the real version query, device opens,
// marker files, registry values set with `reg add`, the firmware file search, the LZ interface on
// files that mscompress made, the profile, and the guard on caller memory. Run under Wine by
// windows/run-wine-tests.sh in a fresh prefix where no KORAX device exists (the test driver is
// loaded, but its relay, which makes the names, starts after these).
#include "platform/win32_platform.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "api/device_record.h"
#include "bringup/firmware_file_search.h"
#include "korax.h"
#include "support/guarded_pages.h"
#include "transport/backends.h"

namespace korax::testing {
namespace {

constexpr const char* kKey = "HKLM\\SOFTWARE\\Brennholt\\KORAX Driver";

// Runs reg.exe (no shell between) and gives its exit code, -1 when it could not run or hung.
int runReg(const std::string& arguments) {
  std::string command = "reg.exe " + arguments;
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                      nullptr, &startup, &process))
    return -1;
  DWORD code = static_cast<DWORD>(-1);
  if (WaitForSingleObject(process.hProcess, 30000) != WAIT_OBJECT_0 ||
      !GetExitCodeProcess(process.hProcess, &code))
    TerminateProcess(process.hProcess, 1);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return static_cast<int>(code);
}

// `reg add` / `reg delete` in the prefix, as an installer or an administrator would set them.
void regAdd(const char* name, std::string text) {
  // Command-line quoting: backslashes before a quote are halved, so a trailing one is doubled.
  if (!text.empty() && text.back() == '\\') text += '\\';
  const std::string arguments =
      std::string("add \"") + kKey + "\" /v " + name + " /d \"" + text + "\" /f";
  ASSERT_EQ(runReg(arguments), 0) << arguments;
}
void regDelete(const char* name) {
  runReg(std::string("delete \"") + kKey + "\" /v " + name + " /f");
}

// An open-sized record on the heap, as a caller allocates it.
class Record {
 public:
  Record() : bytes_(static_cast<std::size_t>(KORAX_GetStructureSize())) {}
  ~Record() { KORAX_Close(get()); }
  DeviceRecord* get() { return reinterpret_cast<DeviceRecord*>(bytes_.data()); }
  int32_t type() {
    int32_t type = -1;
    KORAX_GetDeviceInfo(get(), &type, nullptr);
    return type;
  }

 private:
  std::vector<std::uint8_t> bytes_;
};

// A fresh directory made the process's current directory for one test.
class InDirectory : public ::testing::Test {
 protected:
  InDirectory() {
    previous_ = std::filesystem::current_path();
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    directory_ =
        std::filesystem::temp_directory_path() /
        (std::string("korax-win32-") + test->name() + "-" + std::to_string(GetCurrentProcessId()));
    std::filesystem::create_directories(directory_);
    std::filesystem::current_path(directory_);
  }
  ~InDirectory() override {
    std::filesystem::current_path(previous_);
    std::error_code ignored;
    std::filesystem::remove_all(directory_, ignored);
  }
  static void touch(const std::filesystem::path& path) { std::ofstream(path) << "u2f"; }

  std::filesystem::path previous_;
  std::filesystem::path directory_;
};

TEST(Win32Platform, IsTheNativeDefaultAndReportsTheNtFamily) {
  EXPECT_NE(dynamic_cast<platform::Win32Platform*>(&platform::active()), nullptr);
  std::uint32_t id = 99;
  ASSERT_TRUE(platform::active().versionPlatformId(id));
  EXPECT_EQ(id, platform::kPlatformNt);
}

// The real calls, with the names and modes of the opens noted.
class NotingOpens final : public platform::Win32Platform {
 public:
  platform::Handle createFile(const char* name, platform::OpenMode mode) override {
    opens.push_back({name, mode});
    return Win32Platform::createFile(name, mode);
  }
  std::vector<std::pair<std::string, platform::OpenMode>> opens;
};

TEST(Win32Platform, OpeningWithoutADriverTakesTheStreamPathAndGives3) {
  using platform::OpenMode;
  regDelete("ForceDravik");
  struct Case {
    int32_t selector;
    const char* name;
  };
  for (const Case& c :
       {Case{KORAX_SELECTOR_PCI(0), "\\\\.\\KORAX"}, Case{KORAX_SELECTOR_PCI(2), "\\\\.\\KORAXD2"},
        Case{KORAX_SELECTOR_DRAVIK(0), "\\\\.\\KORAXU0"}}) {
    NotingOpens noting;
    platform::ScopedServices scoped(noting);
    Record record;
    EXPECT_EQ(KORAX_Open(record.get(), c.selector), KORAX_ERROR_DRIVER_NOT_INSTALLED);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    // One open, in the NT family's stream mode (unbuffered, sequential).
    ASSERT_EQ(noting.opens.size(), 1u) << c.name;
    EXPECT_EQ(noting.opens[0].first, c.name);
    EXPECT_EQ(noting.opens[0].second, OpenMode::kDriverUnbuffered);
  }
}

using ForcingTest = InDirectory;

TEST_F(ForcingTest, MarkerFileInTheCurrentDirectoryForcesTheDravik) {
  regDelete("ForceDravik");
  Record plain;
  KORAX_Open(plain.get(), 0);
  EXPECT_EQ(plain.type(), 0);
  touch(directory_ / "ForceDravik.on");
  Record forced;
  EXPECT_EQ(KORAX_Open(forced.get(), 0), KORAX_ERROR_DRIVER_NOT_INSTALLED);
  EXPECT_EQ(forced.type(), 1);
}

TEST_F(ForcingTest, RegistryValueForcesTheDravikInAnyLetterCase) {
  struct Case {
    const char* text;
    int32_t type;
  };
  for (const Case& c :
       {Case{"yes", 1}, Case{"YES", 1}, Case{"yEs", 1}, Case{"no", 0}, Case{"yes ", 0}}) {
    regAdd("ForceDravik", c.text);
    Record record;
    EXPECT_EQ(KORAX_Open(record.get(), 0), KORAX_ERROR_DRIVER_NOT_INSTALLED);
    EXPECT_EQ(record.type(), c.type) << '"' << c.text << '"';
  }
  regDelete("ForceDravik");
}

using FirmwareSearchTest = InDirectory;

std::string found() {
  char path[kFirmwarePathBytes] = {};
  return findFirmwareFile(path) ? std::string(path) : std::string("(none)");
}

TEST_F(FirmwareSearchTest, KoraxConfigLocatesTheFileByEachCandidate) {
  const std::filesystem::path elsewhere = directory_ / "firmware";
  std::filesystem::create_directories(elsewhere);
  touch(elsewhere / "KORAX.U2F");
  touch(elsewhere / "named.u2f");
  const std::string dir = elsewhere.string();
  struct Case {
    std::string value;
    std::string expected;
  };
  for (const Case& c : {Case{dir + "\\named.u2f", dir + "\\named.u2f"},  // the file itself
                        Case{dir + "\\", dir + "\\KORAX.U2F"},           // prefix
                        Case{dir, dir + "\\KORAX.U2F"},                  // directory
                        Case{dir + "\\missing", "(none)"}}) {
    regAdd("KoraxConfig", c.value);
    EXPECT_EQ(found(), c.expected) << c.value;
  }
  regDelete("KoraxConfig");
  EXPECT_EQ(found(), "(none)");
}

TEST_F(FirmwareSearchTest, TheCurrentAndTheSystemDirectoryComeFirst) {
  char system[MAX_PATH];
  ASSERT_GT(GetSystemDirectoryA(system, sizeof system), 0u);
  const std::filesystem::path inSystem = std::filesystem::path(system) / "KORAX.U2F";
  regAdd("KoraxConfig", directory_.string());
  touch(inSystem);
  EXPECT_EQ(found(), std::string(system) + "\\KORAX.U2F");
  touch(directory_ / "KORAX.U2F");
  EXPECT_EQ(found(), "KORAX.U2F");
  std::filesystem::remove(inSystem);
  regDelete("KoraxConfig");
}

// The same container plain and as mscompress wrote it (KORAX_WINE_SZDD_PLAIN and
// KORAX_WINE_SZDD_PACKED, set by run-wine-tests.sh) read alike through LZOpenFileA and LZRead.
TEST(Win32LzInterface, CompressedContainerReadsAsThePlainOne) {
  const char* plain = std::getenv("KORAX_WINE_SZDD_PLAIN");
  const char* packed = std::getenv("KORAX_WINE_SZDD_PACKED");
  if (plain == nullptr || packed == nullptr) GTEST_SKIP() << "no mscompress files given";
  U2FFileHeader plainHeader{};
  U2FFileHeader packedHeader{};
  ASSERT_EQ(GetHeaderU2F(plain, &plainHeader), 0u);
  ASSERT_EQ(GetHeaderU2F(packed, &packedHeader), 0u);
  EXPECT_EQ(std::memcmp(&plainHeader, &packedHeader, sizeof plainHeader), 0);

  U2FSelector any;
  std::memset(&any, 0xFF, sizeof any);  // -1: any value; version and size 0: the first chunk
  any.version = 0;
  any.size = 0;
  int32_t stamps[2] = {};
  int32_t versions[2] = {};
  int32_t sizes[2] = {};
  U2FSelector selectors[2] = {any, any};
  ASSERT_EQ(GetSizeU2F(plain, -1, 1, &selectors[0], &stamps[0], &versions[0], &sizes[0]), 0u);
  ASSERT_EQ(GetSizeU2F(packed, -1, 1, &selectors[1], &stamps[1], &versions[1], &sizes[1]), 0u);
  EXPECT_EQ(stamps[0], stamps[1]);
  EXPECT_EQ(versions[0], versions[1]);
  ASSERT_EQ(sizes[0], sizes[1]);
  ASSERT_GT(sizes[0], 0);

  std::vector<std::uint8_t> data[2] = {std::vector<std::uint8_t>(sizes[0]),
                                       std::vector<std::uint8_t>(sizes[0])};
  for (int i = 0; i < 2; ++i) {
    std::uint8_t* destination = data[i].data();
    ASSERT_EQ(
        DecodeU2F(i == 0 ? plain : packed, -1, 1, &selectors[i], nullptr, nullptr, &destination),
        0u);
  }
  EXPECT_EQ(data[0], data[1]);
}

// Win32s: the real profile read gives the direct back-end its I/O base. Only the platform
// identifier is not this system's; the port instructions themselves are never reached here.
class Win32sPlatform final : public platform::Win32Platform {
 public:
  bool versionPlatformId(std::uint32_t& platformId) override {
    platformId = platform::kPlatformWin32s;
    return true;
  }
};

class Win32sTest : public ::testing::Test {
 protected:
  Win32sTest() : scoped_(win32s_) {}
  ~Win32sTest() override { WriteProfileStringA("KORAX", nullptr, nullptr); }

  Win32sPlatform win32s_;
  platform::ScopedServices scoped_;
};

TEST_F(Win32sTest, ProfileIntegerGivesTheIoBase) {
  struct Case {
    const char* text;  // null: no key
    int32_t base;
  };
  for (const Case& c : {Case{nullptr, 0x3E0}, Case{"768", 768}, Case{"0", 0x3E0}}) {
    WriteProfileStringA("KORAX", "IoPortAddress", c.text);
    Record record;
    ASSERT_EQ(KORAX_Open(record.get(), 0), KORAX_SUCCESS);
    EXPECT_EQ(record.get()->commandPort, c.base);
    EXPECT_EQ(record.get()->dataPort, c.base + 4);
    EXPECT_EQ(record.get()->writeWords, &directWriteWords);
  }
}

TEST_F(Win32sTest, DriverHandleStoreIsGuarded) {
  Record record;
  ASSERT_EQ(KORAX_Open(record.get(), 0), KORAX_SUCCESS);
  GuardedPages pages;
  ASSERT_TRUE(pages.valid());
  void* handle = nullptr;
  EXPECT_EQ(KORAX_GetDriverHandle(record.get(), &handle), KORAX_SUCCESS);
  EXPECT_EQ(handle, INVALID_HANDLE_VALUE);
  for (const Protection protection : {Protection::kReadOnly, Protection::kNone}) {
    ASSERT_TRUE(pages.protectSecond(protection));
    EXPECT_EQ(KORAX_GetDriverHandle(record.get(), reinterpret_cast<void**>(pages.second())),
              KORAX_ERROR_OUT_OF_MEMORY);
  }
  EXPECT_EQ(KORAX_GetDriverHandle(record.get(), reinterpret_cast<void**>(16)),
            KORAX_ERROR_OUT_OF_MEMORY);
}

}  // namespace
}  // namespace korax::testing
