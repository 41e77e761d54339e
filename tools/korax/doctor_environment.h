// The lines of korax doctor that depend on how the library reaches its drivers: on POSIX hosts
// through a driver plug-in named in the environment (doctor_environment_posix.cpp), on Windows
// through the installed kernel drivers (doctor_environment_win32.cpp).
#pragma once

#include <string>

namespace korax::cli {

// Where the platform identifier comes from, for the "platform" line.
std::string platformIdSource();
// The lines about the driver set-up (plug-in, trace), before the devices.
void reportDriverSetUp();
// What can force the Dravik here.
const char* dravikForcedBy();
// The next step when no driver answered because the set-up is incomplete, or "".
std::string driverSetUpStep();
// Why no driver can answer at all here (no plug-in named, or one that did not load), or "".
std::string driverSetUpProblem();
// The next step when the set-up is complete but no driver answers to the names tried.
std::string noDriverNameStep();
// The next step when a driver name is there but refuses this user.
std::string accessStep();

}  // namespace korax::cli
