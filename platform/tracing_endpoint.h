// Decorators that write every driver operation of an endpoint provider to a Trace.
#pragma once

#include <memory>

#include "platform/endpoint.h"
#include "platform/trace.h"

namespace korax::platform {

// Wraps a provider (and optionally its port endpoint): opens, closes, every device control, file
// read and write, and every port run appear in the trace, in order.
class TracingProvider final : public EndpointProvider, public PortEndpoint {
 public:
  TracingProvider(std::shared_ptr<EndpointProvider> inner, std::shared_ptr<PortEndpoint> ports,
                  std::shared_ptr<Trace> trace);

  std::unique_ptr<Endpoint> open(std::string_view name, std::uint32_t& error) override;
  void readWords(std::uint16_t port, std::uint16_t* words, std::uint32_t count) override;
  void writeWords(std::uint16_t port, const std::uint16_t* words, std::uint32_t count) override;

 private:
  std::shared_ptr<EndpointProvider> inner_;
  std::shared_ptr<PortEndpoint> ports_;
  std::shared_ptr<Trace> trace_;
};

}  // namespace korax::platform
