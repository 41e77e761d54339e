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

// What a call on a handle that no open gave meets: every operation fails with last error 6
// (invalid handle), as Windows fails it; with a trace, each appears there as a failed operation,
// so that a program that goes on after a failed open sees its calls in the trace.
std::unique_ptr<Endpoint> invalidHandleEndpoint(std::shared_ptr<Trace> trace);

}  // namespace korax::platform
