// --virtual and --usb on Windows: the drivers here are the real ones. The virtual device is
// reached, like a real device, through its test driver, and the Dravik through its USB driver; both
// flags say so and fail.
#include "tools/korax/commands.h"
#include "tools/korax/driver_choice.h"

namespace korax::cli {

void addDriverFlags(CLI::App& command, DriverChoice& choice) {
  command.add_flag("--virtual", choice.virtualDevice,
                   "not on Windows: there the virtual device is reached through its test driver");
  command.add_flag("--usb", choice.usb,
                   "not on Windows: there the Dravik is reached through its USB driver");
}

int useChosenDriver(const DriverChoice& choice) {
  if (choice.virtualDevice)
    return fail(
        "--virtual: on Windows the virtual device is reached through its test driver, like a "
        "real device: install that driver and leave out --virtual");
  if (choice.usb)
    return fail(
        "--usb: on Windows the Dravik is reached through its USB driver: install that driver and "
        "leave out --usb");
  return 0;
}

const char* virtualDeviceHint() {
  return "the virtual device is reached through its test driver (see the README's Windows part)";
}

}  // namespace korax::cli
