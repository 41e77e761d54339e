// --virtual: the virtual device without set-up. On POSIX hosts it is the driver plug-in built
// beside this tool, or the one installed with it (virtual_device_posix.cpp); on Windows it is
// reached only through its test driver, like a real device (virtual_device_win32.cpp).
#pragma once

#include <CLI/CLI.hpp>
#include <string>

namespace korax::cli {

// POSIX hosts: the plug-in's path, from this executable's own path; the problem when it is in
// neither place.
std::string virtualPluginPath(std::string& problem);

// Adds --virtual to a command that opens a device.
void addVirtualFlag(CLI::App& command, bool& flag);
// With the flag set, points the library at the virtual device built beside this tool (before the
// first open). Returns 0, or the failure exit code after saying why.
int useVirtualDevice(bool flag);
// Where to turn for the virtual device when no driver answers, as a hint after a failed open.
const char* virtualDeviceHint();

}  // namespace korax::cli
