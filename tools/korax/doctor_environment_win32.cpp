// korax doctor on Windows: the drivers are the installed kernel drivers, the platform identifier
// is the one GetVersionExA reports; there is no plug-in to report.
#include <cstdio>
#include <string>

#include "tools/korax/doctor_environment.h"

namespace korax::cli {

std::string platformIdSource() {
  return "as GetVersionExA reports it";
}

void reportDriverSetUp() {
  std::printf("drivers\tthe installed Windows drivers (the virtual device: its test driver)\n");
}

const char* dravikForcedBy() {
  return "ForceDravik.on here or the registry value ForceDravik";
}

std::string driverSetUpProblem() {
  return "";
}

std::string driverSetUpStep() {
  return "";
}

std::string noDriverNameStep() {
  return "no driver answers to these names: install the KORAX driver (for the virtual device, its "
         "test driver) or try another SELECTOR";
}

std::string accessStep() {
  return "the driver refuses this user: run the program as a user it admits, or ask an "
         "administrator to open the device to you";
}

}  // namespace korax::cli
