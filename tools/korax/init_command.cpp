// korax init [SELECTOR] [--type N]: opens a device, initializes it as KORAX_Initialize does, and
// reports what the initialization saw and how long it took.
#include <CLI/CLI.hpp>
#include <chrono>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "bringup/firmware_file_search.h"
#include "bringup/initialize.h"
#include "korax.h"
#include "tools/korax/commands.h"
#include "tools/korax/device_session.h"
#include "tools/korax/driver_choice.h"
#include "tools/korax/number_option.h"

namespace korax::cli {
namespace {

// Filled in by CLI11 during the parse, which happens after addInitCommand has returned; that is
// why the struct lives behind a shared_ptr.
struct InitArguments {
  int32_t selector = 0;  // the first PCI card
  int32_t type = 0;      // standard isolated logic
  DriverChoice driver;
};

// Follows the rule of --type: a value other than 1 or 2, such as 7 or -1, is standard logic. The
// number is printed beside the name, so an unusual value stays visible.
const char* isolatedLogicName(int32_t type) {
  if (type == 1) return "phase shift";
  if (type == 2) return "dynamic clamp";
  return "standard";
}

// An empty `seen` prints no line, so the report leaves out signatures that were not filled in. A
// mismatch is shown as "58 (expected 60)" and has no effect on the exit code, which follows the
// status of initializeDevice.
void printSignature(const char* logic, const std::optional<int32_t>& seen, int32_t expected) {
  if (!seen) return;
  // The temporary string behind c_str() lives to the end of the full expression, so printf can
  // still read it.
  std::printf("%s signature\t%" PRId32 " (%s)\n", logic, *seen,
              *seen == expected ? "right" : ("expected " + std::to_string(expected)).c_str());
}

// The upper 16 bits are the part before the dot and the lower 16 the part after it: 0x00020005
// becomes "2.5".
std::string versionText(int32_t version) {
  return std::to_string(version >> 16) + "." + std::to_string(version & 0xFFFF);
}

// What became of the Dravik's firmware step: which container, and why nothing went down.
std::string updateText(const UsbFirmwareUpdate& update) {
  const std::string path = update.path;
  // Shared by the failure text and the no-file text, so both still read as a sentence when the
  // path is empty.
  const std::string container =
      path.empty() ? std::string("no ") + kFirmwareFileName + " found" : path;
  // The order of these tests matters: a failed step is reported first, whatever path or version
  // was also recorded, and the last line is reached only with a path but neither a download nor a
  // file version.
  if (update.failedStep != nullptr)
    return "failed at " + std::string(update.failedStep) + " (" + container + ")";
  if (path.empty()) return "not updated: " + container;
  // Relies on fileVersion being set whenever downloaded is true, since the optional is
  // dereferenced without a test.
  if (update.downloaded) return "updated to " + versionText(*update.fileVersion) + " from " + path;
  if (update.fileVersion)
    return "not updated: the firmware " + versionText(*update.fileVersion) + " in " + path +
           " cannot be used (no place for the serial number)";
  return "not updated: " + path + " holds no newer USB firmware";
}

// The tested fields are optional and an absent one prints nothing, so after a failed
// initialization the report holds just what had been recorded by then.
void printReport(const InitializationReport& report) {
  if (report.usbFirmwareUpdate)
    std::printf("firmware update\t%s\n", updateText(*report.usbFirmwareUpdate).c_str());
  if (report.usbFirmwareVersion)
    std::printf("usb firmware\t%s\n", versionText(*report.usbFirmwareVersion).c_str());
  if (report.usbBlockSize) std::printf("usb block size\t%" PRId32 " bytes\n", *report.usbBlockSize);
  // 0x40000 is 262144, or 256 x 1024; another size gets the label 1M, with the exact count printed
  // before it.
  if (report.fifoSize)
    std::printf("fifo size\t%" PRId32 " samples (%s)\n", *report.fifoSize,
                *report.fifoSize == 0x40000 ? "256K" : "1M");
  printSignature("loader", report.loaderSignature, 60);
  printSignature("isolated", report.isolatedSignature, 60);
  printSignature("interface", report.interfaceSignature, 59);
  // The initialization does not act on the self-test run's status; the report shows it.
  if (report.selfTestStatus)
    std::printf("self-test run\t%s\n", statusText(*report.selfTestStatus).c_str());
}

// Prints the report before it looks at the status, so that a failed run still shows what was seen.
// Returns 0, or the 1 that fail gives.
int initialize(DeviceSession& device, int32_t type) {
  device.printDevice();
  std::printf("isolated logic\t%s (type %" PRId32 ")\n", isolatedLogicName(type), type);
  InitializationReport report;
  // A steady clock is not moved by changes to the system time. The interval covers
  // initializeDevice alone, without the opening of the device or the printing.
  const auto start = std::chrono::steady_clock::now();
  const int32_t status = initializeDevice(device.record(), type, &report);
  const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
  printReport(report);
  std::printf("initialize\t%s\n", statusText(status).c_str());
  std::printf("time\t%.1f ms\n", took.count());
  // A failed firmware step is named on stderr as well, because the status text alone would not
  // tell which step it was. The optional is tested before it is dereferenced. A failed step with a
  // successful status appears in the report alone.
  if (status != KORAX_SUCCESS && report.usbFirmwareUpdate && report.usbFirmwareUpdate->failedStep)
    return fail("initialize: firmware update " + updateText(*report.usbFirmwareUpdate) + ": " +
                statusText(status));
  if (status != KORAX_SUCCESS) return fail("initialize: " + statusText(status));
  return 0;
}

// When the open fails, its exit code is passed on and no close line is printed. Otherwise the
// result is kept while the device is closed, so the reserve count is reported after a failed
// initialization too.
int runInit(const InitArguments& arguments) {
  DeviceSession device(arguments.driver);
  if (const int failed = device.openOrFail(arguments.selector); failed != 0) return failed;
  const int result = initialize(device, arguments.type);
  std::printf("close\treserve count %" PRId32 "\n", device.close());
  return result;
}

}  // namespace

// The callback keeps a reference to `exitCode`, so the caller's variable must outlive the parse.
void addInitCommand(CLI::App& korax, int& exitCode) {
  CLI::App* command = korax.add_subcommand(
      "init",
      "open a device and initialize it (KORAX_Initialize; --type 1 phase shift, 2 dynamic clamp, "
      "else the standard isolated logic): firmware, block size, FIFO size, each logic signature "
      "and the time it took");
  auto arguments = std::make_shared<InitArguments>();
  command->add_option("SELECTOR", arguments->selector, "the device (default 0, the first PCI card)")
      ->transform(number<int32_t>());
  command
      ->add_option("--type", arguments->type,
                   "the isolated logic: 1 phase shift, 2 dynamic "
                   "clamp, anything else standard (default 0)")
      ->transform(number<int32_t>());
  addDriverFlags(*command, arguments->driver);
  // The captured copy of the shared_ptr keeps the fields alive that the options above write into.
  command->callback([arguments, &exitCode] { exitCode = runInit(*arguments); });
}

}  // namespace korax::cli
