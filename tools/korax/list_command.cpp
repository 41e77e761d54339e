// korax list [--virtual]: every device that answers, one line each.
#include <CLI/CLI.hpp>
#include <cinttypes>
#include <cstdio>
#include <memory>
#include <string>

#include "bringup/rom_byte.h"
#include "tools/korax/commands.h"
#include "tools/korax/device_list.h"
#include "tools/korax/device_session.h"
#include "tools/korax/doctor_environment.h"
#include "tools/korax/driver_choice.h"

namespace korax::cli {
namespace {

// The same packing as in the other commands, 0x00020005 for "2.5". A value that was not read
// becomes "-", which keeps the columns of the row in place.
std::string firmwareText(const FoundDevice& device) {
  if (!device.firmware) return "-";
  return std::to_string(*device.firmware >> 16) + "." + std::to_string(*device.firmware & 0xFFFF);
}

// A size other than kFifoSamples256K is shown as 1M.
std::string fifoText(const FoundDevice& device) {
  if (!device.fifoSize) return "-";
  return *device.fifoSize == kFifoSamples256K ? "256K" : "1M";
}

std::string serialText(const FoundDevice& device) {
  return device.serial ? std::to_string(*device.serial) : "-";
}

// The selector is padded to five hexadecimal digits, so the first PCI card's 0x00000 lines up with
// the first Dravik's 0x10000. The cast is there because PRIX32 expects an unsigned value.
void printDevice(const FoundDevice& device) {
  std::printf("%s\t%" PRId32 "\t0x%05" PRIX32 "\t%s\t%s\t%s\n",
              device.type == 1 ? "Dravik" : "PCI card", device.number,
              static_cast<uint32_t>(device.selector), firmwareText(device).c_str(),
              fifoText(device).c_str(), serialText(device).c_str());
}

// The driver must be chosen before findDevices looks for devices. The heading is printed even when
// none answers, and that case counts as a failure with exit code 1.
int runList(const DriverChoice& driver) {
  if (const int failed = useChosenDriver(driver); failed != 0) return failed;
  const std::vector<FoundDevice> found = findDevices();
  std::printf("type\tnumber\tselector\tfirmware\tfifo\tserial\n");
  for (const FoundDevice& device : found) printDevice(device);
  if (!found.empty()) return 0;
  // An empty problem means that the driver set-up explains nothing, so the message ends without a
  // colon.
  const std::string problem = driverSetUpProblem();
  fail("no device answers" + (problem.empty() ? "" : ": " + problem));
  return fail("korax doctor tells why; --virtual lists the virtual device built with korax");
}

}  // namespace

void addListCommand(CLI::App& korax, int& exitCode) {
  CLI::App* command = korax.add_subcommand(
      "list",
      "every device that answers (PCI cards 0-9, Dravik 0-9): type, number, selector, USB "
      "firmware, FIFO size and serial number, read without changing the device");
  auto driver = std::make_shared<DriverChoice>();
  addDriverFlags(*command, *driver);
  // The callback shares ownership of the choice that the driver flags write into, since it runs
  // after this function has returned.
  command->callback([driver, &exitCode] { exitCode = runList(*driver); });
}

}  // namespace korax::cli
