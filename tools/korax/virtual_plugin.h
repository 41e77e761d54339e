// The virtual device's driver plug-in as korax acquire --virtual finds it: the one built beside
// this tool, so that no environment needs setting up.
#pragma once

#include <string>

namespace korax::cli {

// The plug-in's path, from this executable's own path; the problem when it is not there.
std::string virtualPluginPath(std::string& problem);

}  // namespace korax::cli
