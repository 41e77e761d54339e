// --virtual and --usb: the driver plug-in a command uses, without set-up. On POSIX hosts each is
// the plug-in built beside this tool, or the one installed with it (driver_choice_posix.cpp): the
// virtual device, or a real Dravik through libusb. On Windows the drivers are the real ones, and
// the virtual device is reached through its test driver (driver_choice_win32.cpp).
#pragma once

#include <CLI/CLI.hpp>
#include <string>

namespace korax::cli {

struct DriverChoice {
  bool virtualDevice = false;  // --virtual
  bool usb = false;            // --usb
};

// POSIX hosts: the plug-ins' paths, from this executable's own path; the problem when one is in
// neither place.
std::string virtualPluginPath(std::string& problem);
std::string usbPluginPath(std::string& problem);

// Adds --virtual and --usb (one or the other) to a command that opens a device.
void addDriverFlags(CLI::App& command, DriverChoice& choice);
// Points the library at the chosen plug-in (before the first open). Returns 0, or the failure exit
// code after saying why.
int useChosenDriver(const DriverChoice& choice);
// Where to turn for the virtual device when no driver answers, as a hint after a failed open.
const char* virtualDeviceHint();

}  // namespace korax::cli
