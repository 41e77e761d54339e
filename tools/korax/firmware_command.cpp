// korax firmware load FILE [SELECTOR]: downloads a USB firmware text into a Dravik's
// microcontroller with KORAX_LoadUSB and reports what the firmware answers afterwards.
#include <CLI/CLI.hpp>
#include <cinttypes>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "bringup/intel_hex.h"
#include "korax.h"
#include "tools/korax/commands.h"
#include "tools/korax/device_session.h"
#include "tools/korax/driver_choice.h"
#include "tools/korax/hex_line_ends.h"
#include "tools/korax/input_file.h"
#include "tools/korax/number_option.h"

namespace korax::cli {
namespace {

constexpr int32_t kFirstDravik = KORAX_SELECTOR_DRAVIK(0);

// The library says only 13 for a text it refuses: the reader, run again, names the line and fault;
// LF line ends, the usual cause, come with their fix.
void explainRefusedText(const char* path, std::string_view text) {
  // Line ends are checked first and end the explanation, so that the user gets this one cause and
  // not a fault on a particular line.
  if (const std::string problem = lineEndProblem(path, text); !problem.empty()) {
    fail(problem);
    return;
  }
  const auto image = std::make_unique<HexImage>();
  HexReport report;
  // Says nothing when the reader finds no fault of its own: the caller still prints the library's
  // status, and a guess here would mislead.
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
    // Only this status leads to a second reading of the text. The explanation is printed before
    // the general failure, and the exit code comes from the fail below, not from the explanation.
    if (status == KORAX_ERROR_DRIVER_READ) explainRefusedText(path, text);
    return fail("load: " + statusText(status));
  }
  int32_t blockCount = 0, version = 0;
  // Asked after the download, so the answer describes the firmware now running. The two null
  // arguments are results this command does not use.
  const int32_t info = KORAX_GetUSBInfo(device, nullptr, &blockCount, &version, nullptr);
  if (info != KORAX_SUCCESS) return fail("usb: " + statusText(info));
  // The high 16 bits are the major number and the low 16 the minor, both printed in decimal:
  // 0x1000A gives 1.10 (0x1000A).
  std::printf("usb firmware\t%" PRId32 ".%" PRId32 " (0x%" PRIX32 ")\n", version >> 16,
              version & 0xFFFF, static_cast<std::uint32_t>(version));
  std::printf("usb blocks\t%" PRId32 "\n", blockCount);
  return 0;
}

// The steps run from the cheapest to the one that touches hardware: the driver choice is settled,
// the file is read, and only then is the Dravik opened. A wrong path or an unreadable file
// therefore ends the command before the device is opened.
int runFirmwareLoad(const char* path, int32_t selector, const DriverChoice& driver) {
  DeviceSession device(driver);
  if (device.choiceFailure() != 0) return device.choiceFailure();
  std::vector<std::uint8_t> text;
  if (const std::string problem = readFile(path, text, kHexTextLimit); !problem.empty())
    return fail(std::string("cannot read ") + path + ": " + problem);
  if (const int failed = device.openOrFail(selector, Needs::kDravikLoader); failed != 0)
    return failed;
  return loadInto(device.record(), path, text);
}

}  // namespace

void addFirmwareCommand(CLI::App& korax, int& exitCode) {
  CLI::App* firmware = korax.add_subcommand("firmware", "USB firmware of a Dravik");
  // Makes a bare "korax firmware" a usage error instead of a command that silently does nothing.
  firmware->require_subcommand(1);
  CLI::App* load = firmware->add_subcommand(
      "load",
      "load a USB firmware text (Intel HEX) into a Dravik and report the firmware version and "
      "block count it answers with afterwards");
  struct Arguments {
    std::string path;
    int32_t selector = kFirstDravik;
    DriverChoice driver;
  };
  // The parser fills these fields and runs the callback after this function has returned, so they
  // cannot be locals. The callback's copy of the shared pointer keeps them alive. exitCode is
  // captured by reference and must outlive the parse in the caller.
  auto arguments = std::make_shared<Arguments>();
  load->add_option("FILE", arguments->path, "the Intel HEX file")->required();
  load->add_option("SELECTOR", arguments->selector, "the Dravik (default 0x10000, the first)")
      ->transform(number<int32_t>());
  addDriverFlags(*load, arguments->driver);
  load->callback([arguments, &exitCode] {
    exitCode = runFirmwareLoad(arguments->path.c_str(), arguments->selector, arguments->driver);
  });
}

}  // namespace korax::cli
