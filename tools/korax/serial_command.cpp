// korax serial [SELECTOR]: the serial number of a PCI card (from its ROM) or a Dravik (from its
// USB interface).
#include <CLI/CLI.hpp>
#include <cinttypes>
#include <cstdio>
#include <memory>

#include "korax.h"
#include "tools/korax/commands.h"
#include "tools/korax/device_session.h"
#include "tools/korax/driver_choice.h"
#include "tools/korax/number_option.h"

namespace korax::cli {
namespace {

// Returns the exit code. The device is printed before its serial number is asked for, so that line
// appears even when the number cannot be read.
int printSerial(int32_t selector, const DriverChoice& driver) {
  DeviceSession device(driver);
  if (const int failed = device.openOrFail(selector); failed != 0) return failed;
  device.printDevice();
  uint32_t serial = 0;
  const int32_t status = device.serialNumber(serial);
  if (status != KORAX_SUCCESS) return fail("serial: " + statusText(status));
  // Decimal and hexadecimal of the same number: 255 gives "255 (0x000000FF)".
  std::printf("serial\t%" PRIu32 " (0x%08" PRIX32 ")\n", serial, serial);
  return 0;
}

}  // namespace

void addSerialCommand(CLI::App& korax, int& exitCode) {
  CLI::App* command = korax.add_subcommand(
      "serial",
      "the serial number of a PCI card (ROM bytes 0-3) or of a Dravik (its USB interface)");
  struct Arguments {
    int32_t selector = 0;
    DriverChoice driver;
  };
  // Shared with the callback, because the options write into it during the parse, after this
  // function has returned.
  auto arguments = std::make_shared<Arguments>();
  command->add_option("SELECTOR", arguments->selector, "the device (default 0, the first PCI card)")
      ->transform(number<int32_t>());
  addDriverFlags(*command, arguments->driver);
  // exitCode is captured by reference, so the caller's variable must still exist when the command
  // runs.
  command->callback(
      [arguments, &exitCode] { exitCode = printSerial(arguments->selector, arguments->driver); });
}

}  // namespace korax::cli
