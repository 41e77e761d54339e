// Endpoints from a plug-in shared object (include/korax_driver.h).
#pragma once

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

// Loads the plug-in at `path`. Null with `error` set when it cannot be loaded or speaks another
// ABI version.
std::shared_ptr<PluginProvider> loadDriverPlugin(const std::string& path, std::string& error);

}  // namespace korax::platform
