// korax firmware load FILE [SELECTOR]: downloads a USB firmware text into a Dravik's
// microcontroller with KORAX_LoadUSB and reports what the firmware answers afterwards.
#include <cinttypes>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bringup/intel_hex.h"
#include "common/strict_number.h"
#include "korax.h"
#include "tools/korax/commands.h"
#include "tools/korax/input_file.h"

namespace korax::cli {
namespace {

constexpr int32_t kFirstDravik = KORAX_SELECTOR_DRAVIK(0);

// The library says only 13 for a text it refuses: the reader, run again, names the line and fault.
void explainRefusedText(const char* path, std::string_view text) {
  const auto image = std::make_unique<HexImage>();
  HexReport report;
  if (readIntelHex(text, *image, &report) == HexFault::kNone || report.faults.empty()) return;
  const HexFaultNote& first = report.faults.front();
  fail(std::string(path) + " line " + std::to_string(first.line) + ": " +
       describeHexFault(first.fault) + " (korax hex check lists every fault)");
}

int loadInto(DeviceRecord* device, const char* path, const std::vector<std::uint8_t>& bytes) {
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  const int32_t status = KORAX_LoadUSB(device, static_cast<int32_t>(text.size()), text.data());
  std::printf("load\t%s\n", statusText(status).c_str());
  if (status != KORAX_SUCCESS) {
    fail("load: " + statusText(status));
    if (status == KORAX_ERROR_DRIVER_READ) explainRefusedText(path, text);
    return 1;
  }
  int32_t blockCount = 0, version = 0;
  const int32_t info = KORAX_GetUSBInfo(device, nullptr, &blockCount, &version, nullptr);
  if (info != KORAX_SUCCESS) return fail("usb: " + statusText(info));
  std::printf("usb firmware\t%" PRId32 ".%" PRId32 " (0x%" PRIX32 ")\n", version >> 16,
              version & 0xFFFF, static_cast<std::uint32_t>(version));
  std::printf("usb blocks\t%" PRId32 "\n", blockCount);
  return 0;
}

}  // namespace

int runFirmware(std::span<const char* const> arguments) {
  if (arguments.empty() || std::string_view(arguments[0]) != "load")
    return usageError(arguments.empty() ? "no action given"
                                        : std::string("unknown action '") + arguments[0] + "'",
                      "firmware", usage::kFirmwareLoad);
  if (arguments.size() < 2 || arguments.size() > 3)
    return usageError("load takes FILE and at most one SELECTOR", "firmware", usage::kFirmwareLoad);
  const auto selector = arguments.size() == 3 ? readNumber<int32_t>(arguments[2])
                                              : std::optional<int32_t>(kFirstDravik);
  if (!selector)
    return usageError(std::string("SELECTOR is a 32-bit number, not '") + arguments[2] + "'",
                      "firmware", usage::kFirmwareLoad);
  std::vector<std::uint8_t> text;
  if (const std::string problem = readFile(arguments[1], text); !problem.empty())
    return fail(std::string("cannot read ") + arguments[1] + ": " + problem);
  std::vector<unsigned char> storage(static_cast<std::size_t>(KORAX_GetStructureSize()));
  auto* device = reinterpret_cast<DeviceRecord*>(storage.data());
  if (const int32_t status = KORAX_Open(device, *selector); status != KORAX_SUCCESS) {
    KORAX_Close(device);
    return fail("open: " + statusText(status));
  }
  const int result = loadInto(device, arguments[1], text);
  KORAX_Close(device);
  return result;
}

}  // namespace korax::cli
