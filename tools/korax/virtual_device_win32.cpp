// --virtual on Windows: the virtual device is not loaded into the program here but reached, like
// a real device, through its test driver; the flag says so and fails.
#include "tools/korax/commands.h"
#include "tools/korax/virtual_device.h"

namespace korax::cli {

void addVirtualFlag(CLI::App& command, bool& flag) {
  command.add_flag("--virtual", flag,
                   "not on Windows: there the virtual device is reached through its test driver");
}

int useVirtualDevice(bool flag) {
  if (!flag) return 0;
  return fail(
      "--virtual: on Windows the virtual device is reached through its test driver, like a real "
      "device: install that driver and leave out --virtual");
}

const char* virtualDeviceHint() {
  return "the virtual device is reached through its test driver (see the README's Windows part)";
}

}  // namespace korax::cli
