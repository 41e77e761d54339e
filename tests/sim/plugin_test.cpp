// The virtual device loaded as a driver-endpoint plug-in, configured by the environment.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "api/device_record.h"
#include "korax.h"
#include "platform/hosted_platform.h"
#include "platform/plugin_provider.h"

namespace {

// Runs `body` in a child process, since the plug-in reads its variables once per process (and
// stays loaded once loaded); the child ends with exit(), which unloads the plug-in. True when the
// child passed.
template <typename Body>
bool passesInChild(Body body) {
  const pid_t child = fork();
  if (child == 0) {
    body();
    // Failures recorded in the child do not reach the parent's test result, so the exit code
    // carries them.
    std::exit(::testing::Test::HasFailure() ? 1 : 0);
  }
  int status = 0;
  // A failed fork or wait counts as not passed, and so does a child killed by a signal, for which
  // WIFEXITED is false.
  if (child < 0 || waitpid(child, &status, 0) != child) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Runs the library against the plug-in; the trace file is written when the plug-in unloads.
void openBothDevices(const std::string& tracePath) {
  // The variables must be set before the load below. The list leaves out pci:0, and the first
  // KORAX_Open is expected to fail for that reason.
  setenv("KORAX_SIM_DEVICES", "pci:1,dravik:0", 1);
  setenv("KORAX_SIM_FIFO", "256K", 1);
  setenv("KORAX_SIM_USB_FIRMWARE", "0x60001", 1);
  setenv("KORAX_SIM_USB_BLOCKS", "4", 1);
  setenv("KORAX_SIM_SERIAL", "99", 1);
  setenv("KORAX_SIM_TRACE", tracePath.c_str(), 1);
  korax::platform::DriverPluginStatus plugin;
  auto provider = korax::platform::loadDriverPlugin(KORAX_SIM_PLUGIN_PATH, plugin);
  ASSERT_NE(provider, nullptr) << plugin.reason;
  korax::platform::HostedConfig config;
  config.providers.push_back(provider);
  korax::platform::HostedPlatform hosted(config);
  korax::platform::ScopedServices scoped(hosted);

  // The record is a view into this buffer and serves both devices in turn, so the buffer has to
  // outlive the last KORAX_Close.
  std::vector<std::uint8_t> storage(16500);
  auto* record = reinterpret_cast<DeviceRecord*>(storage.data());
  EXPECT_EQ(KORAX_Open(record, KORAX_SELECTOR_PCI(0)), KORAX_ERROR_DRIVER_NOT_INSTALLED);
  ASSERT_EQ(KORAX_Open(record, KORAX_SELECTOR_PCI(1)), 0);
  // The program ROM is read through the card's ports: two command words to port 0, then address 3
  // to port 4, after which the read returns that byte. The flag starts as 0xFFFF, so its zero low
  // byte must come from the card.
  ASSERT_EQ(KORAX_SingleWriteROM34(record, 0, 0x8000), 0);
  ASSERT_EQ(KORAX_SingleWriteROM34(record, 0, 0x8002), 0);
  ASSERT_EQ(KORAX_SingleWriteROM34(record, 4, 3), 0);
  std::uint16_t flag = 0xFFFF;
  ASSERT_EQ(KORAX_SingleReadROM4(record, &flag), 0);
  EXPECT_EQ(flag & 0xFF, 0x00);  // 256K
  KORAX_Close(record);

  ASSERT_EQ(KORAX_Open(record, KORAX_SELECTOR_DRAVIK(0)), 0);
  std::int32_t blocks = 0, version = 0, serial = 0;
  ASSERT_EQ(KORAX_GetUSBInfo(record, nullptr, &blocks, &version, &serial), 0);
  EXPECT_EQ(blocks, 4);
  EXPECT_EQ(version, 0x60001);
  EXPECT_EQ(serial, 99);
  KORAX_Close(record);
}

TEST(SimPlugin, ServesTheConfiguredDevicesToTheLibraryAndWritesTheTraceWhenUnloaded) {
  const std::string tracePath = ::testing::TempDir() + "korax_sim_plugin_trace.txt";
  // A file left from an earlier run could satisfy the searches below even if this run wrote none.
  std::remove(tracePath.c_str());
  ASSERT_TRUE(passesInChild([&] { openBothDevices(tracePath); }));
  std::ifstream file(tracePath);
  std::stringstream trace;
  trace << file.rdbuf();
  EXPECT_NE(trace.str().find("open \\\\.\\KORAXD1"), std::string::npos) << trace.str();
  EXPECT_NE(trace.str().find("open \\\\.\\KORAXU0"), std::string::npos);
  std::remove(tracePath.c_str());
}

// Numbers are read as typed: a leading zero is decimal, never octal.
void readNumbersWithLeadingZeros() {
  // Each value would come out differently if read as octal: 0123 would give 83, 010 would give 8
  // and 0300 would give 192.
  setenv("KORAX_SIM_SERIAL", "0123", 1);
  setenv("KORAX_SIM_USB_FIRMWARE", "010", 1);
  setenv("KORAX_SIM_IO_BASE", "0300", 1);
  korax::platform::DriverPluginStatus plugin;
  auto provider = korax::platform::loadDriverPlugin(KORAX_SIM_PLUGIN_PATH, plugin);
  ASSERT_NE(provider, nullptr) << plugin.reason;
  std::vector<std::uint8_t> storage(16500);
  auto* record = reinterpret_cast<DeviceRecord*>(storage.data());
  {
    // The inner block ends the first platform and its scoped services before the second ones are
    // set up, while provider lives on for both.
    korax::platform::HostedConfig config;
    config.providers.push_back(provider);
    korax::platform::HostedPlatform hosted(config);
    korax::platform::ScopedServices scoped(hosted);
    ASSERT_EQ(KORAX_Open(record, KORAX_SELECTOR_DRAVIK(0)), 0);
    std::int32_t version = 0, serial = 0;
    ASSERT_EQ(KORAX_GetUSBInfo(record, nullptr, nullptr, &version, &serial), 0);
    EXPECT_EQ(version, 10);  // 0.10
    EXPECT_EQ(serial, 123);
    KORAX_Close(record);
  }
  // Direct port access at I/O base 300: the card's program ROM answers there (byte 3: 1M FIFO).
  korax::platform::HostedConfig config;
  // This configuration lists nothing in providers, so the card is reached by its ports alone, and
  // the plug-in is entered for the port range 0 to 0xFFFF.
  config.platformId = korax::platform::kPlatformWin32s;
  config.ioPortAddress = 300;
  config.ports.push_back({0, 0xFFFF, provider});
  korax::platform::HostedPlatform hosted(config);
  korax::platform::ScopedServices scoped(hosted);
  ASSERT_EQ(KORAX_Open(record, KORAX_SELECTOR_PCI(0)), 0);
  // 300 is decimal here, 0x12C, as it is in ioPortAddress. The library and the plug-in must agree
  // on it, or the ROM read below finds no card.
  ASSERT_EQ(record->commandPort, 300);
  for (const std::uint16_t word : {0x8000, 0x8002})
    ASSERT_EQ(KORAX_SingleWriteROM34(record, record->commandPort, word), 0);
  ASSERT_EQ(KORAX_SingleWriteROM34(record, record->dataPort, 3), 0);
  std::uint16_t flag = 0;
  ASSERT_EQ(KORAX_SingleReadROM4(record, &flag), 0);
  // The 256K device of the other test gave 0 in this byte. The flag starts at 0, so the 1 must
  // have been read.
  EXPECT_EQ(flag, 0x01);
  KORAX_Close(record);
}

TEST(SimPlugin, ReadsALeadingZeroAsDecimal) {
  EXPECT_TRUE(passesInChild(readNumbersWithLeadingZeros));
}

using Variables = std::vector<std::pair<const char*, std::string>>;

// The defaults are also what loadWith returns when the child could not be started or died from a
// signal: no table and no messages.
struct PluginLoad {
  bool offersTable = false;
  std::string messages;  // what the plug-in wrote on standard error
};

// Loads the plug-in in a child process with `variables` set.
PluginLoad loadWith(const Variables& variables) {
  const std::string messagePath = ::testing::TempDir() + "korax_sim_plugin_messages.txt";
  const pid_t child = fork();
  if (child == 0) {
    // Redirecting in the child, before the load, leaves the parent's standard error untouched and
    // catches what the load prints. If the file cannot be opened, the child ends with code 2,
    // which the parent counts as no table.
    if (std::freopen(messagePath.c_str(), "w", stderr) == nullptr) std::_Exit(2);
    for (const auto& [name, value] : variables) setenv(name, value.c_str(), 1);
    korax::platform::DriverPluginStatus plugin;
    const bool loaded = korax::platform::loadDriverPlugin(KORAX_SIM_PLUGIN_PATH, plugin) != nullptr;
    // exit() runs exit handlers and unload code, so a trace file written at that point would exist
    // by the time the parent looks for it.
    std::exit(loaded ? 0 : 1);
  }
  int status = 0;
  PluginLoad load;
  if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return load;
  load.offersTable = WEXITSTATUS(status) == 0;
  std::ifstream file(messagePath);
  std::stringstream text;
  text << file.rdbuf();
  load.messages = text.str();
  std::remove(messagePath.c_str());
  return load;
}

// Opening for reading creates nothing, so the check cannot produce the file it looks for.
bool fileExists(const std::string& path) {
  return std::ifstream(path).good();
}

struct Refusal {
  Variables variables;
  std::string message;  // after "korax-sim-plugin: "
};

// What the device cannot be: no table, one line naming the variable, the value as typed and why,
// and no trace file.
TEST(SimPlugin, RefusesWhatTheDeviceCannotBeAndSaysWhy) {
  // Several values sit just past a limit. 0x1000000 >> 16 is 256, one more than the major byte
  // holds, and the low half of 0x50100 is 0x0100, a minor version of 256. The base 0xFF80 is below
  // the single-card limit of 0xFFF3 and is refused because pci:9 is listed with it. An entry
  // without a number means device 0, so dravik and dravik:00 are the same device, and a duplicate
  // is reported by its later entry, as typed.
  const Refusal refusals[] = {
      {{{"KORAX_SIM_FIFO", "2M"}}, R"(KORAX_SIM_FIFO="2M": not 1M or 256K)"},
      {{{"KORAX_SIM_PCI_DRIVER", "win"}}, R"(KORAX_SIM_PCI_DRIVER="win": not nt or vxd)"},
      {{{"KORAX_SIM_EXTERNAL_TRIGGER", "yes"}},
       R"(KORAX_SIM_EXTERNAL_TRIGGER="yes": not absent or present)"},
      {{{"KORAX_SIM_SERIAL", " 5"}},
       R"(KORAX_SIM_SERIAL=" 5": not a decimal or 0x-hexadecimal number)"},
      {{{"KORAX_SIM_SERIAL", "0x100000000"}},
       R"(KORAX_SIM_SERIAL="0x100000000": out of range (0 to 0xFFFFFFFF))"},
      {{{"KORAX_SIM_USB_FIRMWARE", "0x6000g"}},
       R"(KORAX_SIM_USB_FIRMWARE="0x6000g": not a decimal or 0x-hexadecimal number)"},
      {{{"KORAX_SIM_USB_FIRMWARE", "0x1000000"}},
       R"(KORAX_SIM_USB_FIRMWARE="0x1000000": the major version 256 does not fit its byte (0 to )"
       R"(255); the version is major x 0x10000 + minor, 0x50002 for 5.2)"},
      {{{"KORAX_SIM_USB_FIRMWARE", "0x50100"}},
       R"(KORAX_SIM_USB_FIRMWARE="0x50100": the minor version 256 does not fit its byte (0 to )"
       R"(255); the version is major x 0x10000 + minor, 0x50002 for 5.2)"},
      {{{"KORAX_SIM_USB_BLOCKS", "256"}}, R"(KORAX_SIM_USB_BLOCKS="256": out of range (0 to 255))"},
      {{{"KORAX_SIM_USB_LATENCY", "125us"}},
       R"(KORAX_SIM_USB_LATENCY="125us": not a decimal or 0x-hexadecimal number)"},
      {{{"KORAX_SIM_BUSY", "1000001"}}, R"(KORAX_SIM_BUSY="1000001": out of range (0 to 1000000))"},
      {{{"KORAX_SIM_USB_DRIVERS", "korax,"}},
       R"(KORAX_SIM_USB_DRIVERS="korax,": entry 2 is empty)"},
      {{{"KORAX_SIM_USB_DRIVERS", "ezusb"}},
       R"(KORAX_SIM_USB_DRIVERS="ezusb": "ezusb" is not korax or generic)"},
      {{{"KORAX_SIM_IO_BASE", "0xFFF4"}},
       R"(KORAX_SIM_IO_BASE="0xFFF4": out of range (0 to 0xFFF3))"},
      {{{"KORAX_SIM_IO_BASE", "0xFF80"}, {"KORAX_SIM_DEVICES", "pci:0,pci:9"}},
       R"(KORAX_SIM_IO_BASE="0xFF80": the ports of "pci:9" would pass 0xFFFF)"},
      {{{"KORAX_SIM_DEVICES", "usb:0"}},
       R"(KORAX_SIM_DEVICES="usb:0": "usb:0" is not pci:N or dravik:N)"},
      {{{"KORAX_SIM_DEVICES", "pci:10"}},
       R"(KORAX_SIM_DEVICES="pci:10": "pci:10": the device number is not 0 to 9)"},
      {{{"KORAX_SIM_DEVICES", "pci:0,dravik:0,pci:0"}},
       R"(KORAX_SIM_DEVICES="pci:0,dravik:0,pci:0": the device of "pci:0" is listed twice)"},
      {{{"KORAX_SIM_DEVICES", "dravik,dravik:00"}},
       R"(KORAX_SIM_DEVICES="dravik,dravik:00": the device of "dravik:00" is listed twice)"},
      {{{"KORAX_SIM_DEVICES", "pci:0,,dravik:0"}},
       R"(KORAX_SIM_DEVICES="pci:0,,dravik:0": entry 2 is empty)"},
      {{{"KORAX_SIM_DEVICES", ",pci:0"}}, R"(KORAX_SIM_DEVICES=",pci:0": entry 1 is empty)"},
      {{{"KORAX_SIM_DEVICES", "pci:0,"}}, R"(KORAX_SIM_DEVICES="pci:0,": entry 2 is empty)"},
  };
  const std::string tracePath = ::testing::TempDir() + "korax_sim_refused_trace.txt";
  std::remove(tracePath.c_str());
  for (const Refusal& refusal : refusals) {
    Variables variables = refusal.variables;
    // Each case also asks for a trace, so a plug-in that created the file before it had checked
    // the other variables would be caught.
    variables.emplace_back("KORAX_SIM_TRACE", tracePath);
    // The variables are set in the child alone, so no case sees those of the case before it.
    const PluginLoad load = loadWith(variables);
    EXPECT_FALSE(load.offersTable) << refusal.message;
    EXPECT_EQ(load.messages, "korax-sim-plugin: " + refusal.message + "\n");
    EXPECT_FALSE(fileExists(tracePath)) << refusal.message;
    // Should a case leave the file behind, removing it keeps the next case's check independent.
    std::remove(tracePath.c_str());
  }
}

TEST(SimPlugin, RefusesATraceFileItCannotWriteAtStart) {
  const std::string missing = ::testing::TempDir() + "korax-no-such-directory/trace.txt";
  PluginLoad load = loadWith({{"KORAX_SIM_TRACE", missing}});
  EXPECT_FALSE(load.offersTable);
  EXPECT_EQ(load.messages, "korax-sim-plugin: KORAX_SIM_TRACE=\"" + missing +
                               "\": cannot write the file: No such file or directory\n");
  // An existing directory is given as the file. In both cases the refusal must come at load, not
  // first when the trace is due at unload.
  const std::string directory = ::testing::TempDir();
  load = loadWith({{"KORAX_SIM_TRACE", directory}});
  EXPECT_FALSE(load.offersTable);
  EXPECT_EQ(load.messages, "korax-sim-plugin: KORAX_SIM_TRACE=\"" + directory +
                               "\": cannot write the file: Is a directory\n");
}

}  // namespace
