// korax info [SELECTOR]: opens a device and reports what the library learns about it.
#include <CLI/CLI.hpp>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "korax.h"
#include "tools/korax/commands.h"
#include "tools/korax/device_session.h"
#include "tools/korax/driver_choice.h"
#include "tools/korax/number_option.h"
#include "transport/device_info.h"
#include "transport/register_transport.h"

namespace korax::cli {
namespace {

// A step that fails is reported in its line of the report and on stderr; false.
bool reportFailure(const char* what, int32_t status) {
  std::printf("%s\t%s\n", what, statusText(status).c_str());
  fail(std::string(what) + ": " + statusText(status));
  return false;
}

bool printUsbInfo(DeviceRecord* device) {
  int32_t first = 0, blockCount = 0, version = 0, serial = 0;
  const int32_t status = KORAX_GetUSBInfo(device, &first, &blockCount, &version, &serial);
  if (status != KORAX_SUCCESS) return reportFailure("usb", status);
  std::printf("usb blocks\t%" PRId32 " (%" PRId32 "-byte bulk blocks)\n", blockCount,
              usbBlockBytes(blockCount));
  std::printf("usb firmware\t%" PRId32 ".%" PRId32 "\n", version >> 16, version & 0xFFFF);
  std::printf("usb serial\t%" PRIu32 "\n", static_cast<uint32_t>(serial));
  return true;
}

// The status word carries the running logic's signature (bits 4-10) and the ready bit.
bool printStatusWord(DeviceRecord* device) {
  uint16_t word = 0;
  int32_t status = KORAX_SingleWriteROM34(device, 0, kSelectStatusWord);
  if (status == KORAX_SUCCESS) status = KORAX_SingleReadROM4(device, &word);
  if (status != KORAX_SUCCESS) return reportFailure("status word", status);
  std::printf("status word\t0x%04X (logic signature %u, %s)\n", word, (word >> 4) & 0x7Fu,
              (word & kStatusReady) != 0 ? "ready" : "not ready");
  return true;
}

int runInfo(int32_t selector, const DriverChoice& driver) {
  DeviceSession session(driver);
  if (const int failed = session.openOrFail(selector); failed != 0) return failed;
  DeviceRecord* device = session.record();
  int32_t type = 0, number = 0;
  const int32_t status = KORAX_GetDeviceInfo(device, &type, &number);
  // Every step is tried, so that the report shows what does answer; the exit code says whether
  // all did.
  bool complete = status == KORAX_SUCCESS || reportFailure("device", status);
  if (complete) std::printf("device\t%s\n", deviceName(type, number).c_str());
  if (type == 1) complete = printUsbInfo(device) && complete;
  complete = printStatusWord(device) && complete;
  std::printf("close\treserve count %" PRId32 "\n", session.close());
  return complete ? 0 : 1;
}

}  // namespace

void addInfoCommand(CLI::App& korax, int& exitCode) {
  CLI::App* command = korax.add_subcommand(
      "info",
      "open a device (0 the first PCI card, 0x10000 the first Dravik) and report what it answers");
  struct Arguments {
    int32_t selector = 0;
    DriverChoice driver;
  };
  auto arguments = std::make_shared<Arguments>();
  // A selector is a 32-bit device number and type: a larger value selects no device.
  command->add_option("SELECTOR", arguments->selector, "the device (default 0)")
      ->transform(number<int32_t>());
  addDriverFlags(*command, arguments->driver);
  command->callback(
      [arguments, &exitCode] { exitCode = runInfo(arguments->selector, arguments->driver); });
}

}  // namespace korax::cli
