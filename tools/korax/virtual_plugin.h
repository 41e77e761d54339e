// The virtual device's driver plug-in as korax acquire --virtual finds it: the one built beside
// this tool, or the one installed with it, so that no environment needs setting up.
#pragma once

#include <CLI/CLI.hpp>
#include <string>

namespace korax::cli {

// The plug-in's path, from this executable's own path; the problem when it is in neither place.
std::string virtualPluginPath(std::string& problem);

// Adds --virtual to a command that opens a device.
void addVirtualFlag(CLI::App& command, bool& flag);
// With the flag set, points the library at the virtual device built beside this tool (before the
// first open). Returns 0, or the failure exit code after saying why.
int useVirtualDevice(bool flag);

}  // namespace korax::cli
