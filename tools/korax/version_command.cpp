// korax version [SELECTOR] [--virtual]: the library's version and, with a device, its driver's;
// korax --version: the tool's and the library's.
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

namespace korax::cli {
namespace {

// The parser fills selector and driver; withDevice is worked out in the command's callback, after
// parsing.
struct VersionArguments {
  int32_t selector = 0;  // the first PCI card
  bool withDevice = false;
  DriverChoice driver;
};

void printVersion(const char* whose, const VersionRecord& version) {
  std::printf("%s version\t%" PRId32 ".%" PRId32 "\n", whose, version.major, version.minor);
  std::printf("%s description\t%s\n", whose, version.description);
  std::printf("%s date\t%s\n", whose, version.date);
}

// Opens the device, prints which one answered, then asks for the driver's version alone by passing
// null for the library's record.
int printDriverVersion(const VersionArguments& arguments) {
  DeviceSession device(arguments.driver);
  if (const int failed = device.openOrFail(arguments.selector); failed != 0) return failed;
  device.printDevice();
  VersionRecord driver{};
  const int32_t status = KORAX_GetVersion(device.record(), nullptr, &driver);
  // The status is kept and judged after closing, so the device is closed on both the success and
  // the failure path.
  device.close();
  if (status != KORAX_SUCCESS) return fail("driver version: " + statusText(status));
  printVersion("driver", driver);
  return 0;
}

// The library's version needs no device and is printed first, so it appears even when the device
// then fails to open.
int runVersion(const VersionArguments& arguments) {
  VersionRecord library{};
  KORAX_GetVersion(nullptr, &library, nullptr);
  printVersion("library", library);
  if (!arguments.withDevice) return 0;
  return printDriverVersion(arguments);
}

// korax --version: the tool's version (the project's, given by the build) and the library's.
std::string versionLines() {
  VersionRecord library{};
  KORAX_GetVersion(nullptr, &library, nullptr);
  return std::string("korax " KORAX_TOOL_VERSION "\nlibkorax ") + std::to_string(library.major) +
         "." + std::to_string(library.minor);
}

}  // namespace

void addVersionCommand(CLI::App& korax, int& exitCode) {
  // versionLines is passed as a function, not as a finished string, so the library is asked only
  // when --version is actually given.
  korax.set_version_flag("--version", versionLines, "print the tool's and the library's versions");
  CLI::App* command = korax.add_subcommand(
      "version",
      "the library's version (KORAX_GetVersion) and, given a device or --virtual, the version its "
      "driver reports");
  auto arguments = std::make_shared<VersionArguments>();
  CLI::Option* selector =
      command
          ->add_option("SELECTOR", arguments->selector,
                       "the device whose driver to ask (0 the first PCI card, 0x10000 the first "
                       "Dravik); without it only the library's version")
          ->transform(number<int32_t>());
  addDriverFlags(*command, arguments->driver);
  command->callback([arguments, selector, &exitCode] {
    // The option's count is tested, not its value, because 0 is both the default and a valid
    // selector: "korax version 0" asks the first PCI card's driver, while "korax version" stops at
    // the library. Choosing the virtual or USB driver also implies a device, with selector 0
    // unless another is given.
    arguments->withDevice =
        selector->count() > 0 || (arguments->driver.virtualDevice || arguments->driver.usb);
    exitCode = runVersion(*arguments);
  });
}

}  // namespace korax::cli
