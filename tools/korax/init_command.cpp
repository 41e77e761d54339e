// korax init [SELECTOR] [--type N]: opens a device, initializes it as KORAX_Initialize does, and
// reports what the initialization saw and how long it took.
#include <chrono>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bringup/initialize.h"
#include "common/strict_number.h"
#include "korax.h"
#include "tools/korax/commands.h"

namespace korax::cli {
namespace {

struct InitArguments {
  int32_t selector = 0;  // the first PCI card
  int32_t type = 0;      // standard isolated logic
};

// The command's whole parsing: the arguments, or the problem to show with the usage.
struct ParsedInit {
  std::optional<InitArguments> arguments;
  std::string problem;
};

ParsedInit parseInitArguments(std::span<const char* const> arguments) {
  auto refuse = [](std::string problem) { return ParsedInit{std::nullopt, std::move(problem)}; };
  InitArguments parsed;
  bool selectorSeen = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string_view argument = arguments[i];
    if (argument == "--type") {
      if (i + 1 == arguments.size()) return refuse("--type needs a number");
      const auto type = readNumber<int32_t>(arguments[++i]);
      if (!type)
        return refuse(std::string("--type is a 32-bit number, not '") + arguments[i] + "'");
      parsed.type = *type;
    } else if (argument.starts_with("--")) {
      return refuse("unknown option '" + std::string(argument) + "'");
    } else if (selectorSeen) {
      return refuse("more than one SELECTOR given");
    } else {
      const auto selector = readNumber<int32_t>(argument);
      if (!selector)
        return refuse("SELECTOR is a 32-bit number, not '" + std::string(argument) + "'");
      parsed.selector = *selector;
      selectorSeen = true;
    }
  }
  return {parsed, {}};
}

const char* isolatedLogicName(int32_t type) {
  if (type == 1) return "phase shift";
  if (type == 2) return "dynamic clamp";
  return "standard";
}

void printSignature(const char* logic, const std::optional<int32_t>& seen, int32_t expected) {
  if (!seen) return;
  std::printf("%s signature\t%" PRId32 " (%s)\n", logic, *seen,
              *seen == expected ? "right" : ("expected " + std::to_string(expected)).c_str());
}

void printReport(const InitializationReport& report) {
  if (report.usbFirmwareVersion) {
    const int32_t version = *report.usbFirmwareVersion;
    std::printf("usb firmware\t%" PRId32 ".%" PRId32 "%s\n", version >> 16, version & 0xFFFF,
                report.firmwareUpdated ? " (updated from KORAX.U2F)" : "");
  }
  if (report.usbBlockSize) std::printf("usb block size\t%" PRId32 " bytes\n", *report.usbBlockSize);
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

int initialize(DeviceRecord* device, int32_t type) {
  int32_t isUsb = 0, number = 0;
  KORAX_GetDeviceInfo(device, &isUsb, &number);
  std::printf("device\t%s %" PRId32 "\n", isUsb == 1 ? "Dravik" : "PCI card", number);
  std::printf("isolated logic\t%s (type %" PRId32 ")\n", isolatedLogicName(type), type);
  InitializationReport report;
  const auto start = std::chrono::steady_clock::now();
  const int32_t status = initializeDevice(device, type, &report);
  const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
  printReport(report);
  std::printf("initialize\t%s\n", statusText(status).c_str());
  std::printf("time\t%.1f ms\n", took.count());
  if (status != KORAX_SUCCESS) return fail("initialize: " + statusText(status));
  return 0;
}

}  // namespace

int runInit(std::span<const char* const> arguments) {
  const ParsedInit parsed = parseInitArguments(arguments);
  if (!parsed.arguments) return usageError(parsed.problem, "init", usage::kInit);
  std::vector<unsigned char> storage(static_cast<std::size_t>(KORAX_GetStructureSize()));
  auto* device = reinterpret_cast<DeviceRecord*>(storage.data());
  if (const int32_t status = KORAX_Open(device, parsed.arguments->selector);
      status != KORAX_SUCCESS) {
    KORAX_Close(device);
    return fail("open: " + statusText(status));
  }
  const int result = initialize(device, parsed.arguments->type);
  std::printf("close\treserve count %" PRId32 "\n", KORAX_Close(device));
  return result;
}

}  // namespace korax::cli
