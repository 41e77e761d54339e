// Endpoints from a plug-in shared object (include/korax_driver.h).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "korax_driver.h"
#include "platform/endpoint.h"

namespace korax::platform {

// Adapts a plug-in's operation table to endpoints and port I/O.
class PluginProvider final : public EndpointProvider, public PortEndpoint {
 public:
  // `library` is the dlopen handle the provider keeps open (may be null for an in-process table).
  PluginProvider(const korax_driver_plugin_ops* ops, void* library);
  ~PluginProvider() override;

  std::unique_ptr<Endpoint> open(std::string_view name, std::uint32_t& error) override;
  void readWords(std::uint16_t port, std::uint16_t* words, std::uint32_t count) override;
  void writeWords(std::uint16_t port, const std::uint16_t* words, std::uint32_t count) override;

 private:
  const korax_driver_plugin_ops* ops_;
  void* library_;
};

// What became of the plug-in named in KORAX_DRIVER_PLUGIN, for korax doctor and the trace.
struct DriverPluginStatus {
  std::string given;  // the path as given; empty when no plug-in was named
  std::string path;   // the file opened: a relative path taken from the current directory
  bool loaded = false;
  std::uint32_t abiVersion = 0;  // the table's ABI version; 0 when no table was found
  std::string reason;            // why it was not loaded
};

// Loads the plug-in at `path`. A relative path is resolved against the current directory before
// dlopen sees it, so the library search path never supplies another file of that name. Null when
// it cannot be loaded (no file, not a shared object, no korax_driver_plugin, no table, another ABI
// version); `status` says why.
std::shared_ptr<PluginProvider> loadDriverPlugin(const std::string& path,
                                                 DriverPluginStatus& status);

}  // namespace korax::platform
