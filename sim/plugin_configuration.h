// The plug-in's configuration, read from the KORAX_SIM_* environment variables (sim/README.md).
#pragma once

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sim/device_options.h"

namespace korax::sim {

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

struct PluginConfiguration {
  std::vector<VirtualDeviceOptions> devices;         // all on one trace when tracing
  std::string tracePath;                             // empty: no trace
  std::unique_ptr<std::FILE, FileCloser> traceFile;  // open for writing when tracing
};

// Reads the variables. A value the device cannot be, or a trace file that cannot be written, gives
// nullopt and one line on standard error naming the variable, the value as it was typed and the
// reason; a refused configuration creates no trace file.
std::optional<PluginConfiguration> pluginConfigurationFromEnvironment();

}  // namespace korax::sim
