/*
 * Wraps a driver provider, the endpoints it opens and an optional port endpoint so that operations
 * are added to a shared trace while their results go back to the caller unchanged. The provider
 * opens the inner endpoint first and, on success, hands out a wrapper that shares the trace, so
 * the wrapper can outlive the provider. The wrapper remembers the selected port, since reads and
 * writes do not carry one and their trace lines need it.
 */
#include "sim/tracing_endpoint.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "transport/driver_codes.h"

namespace korax::sim {
namespace {

class TracingEndpoint final : public platform::Endpoint {
 public:
  TracingEndpoint(std::unique_ptr<platform::Endpoint> inner, std::shared_ptr<Trace> trace)
      : inner_(std::move(inner)), trace_(std::move(trace)) {}
  // The body runs before the members are destroyed, so the close line comes ahead of whatever the
  // inner endpoint's destructor does.
  ~TracingEndpoint() override { trace_->add("close"); }

  platform::DriverResult control(std::uint32_t code, const void* in, std::uint32_t inLength,
                                 void* out, std::uint32_t outLength) override {
    // Bulk writes carry their data in the output buffer; describe before the call.
    std::string line = describeControl(code, in, inLength, out, outLength, selectedPort_);
    const platform::DriverResult result = inner_->control(code, in, inLength, out, outLength);
    // Only a select the driver accepted moves the port, so a failed one leaves later lines on the
    // old port. The select's own line was described earlier and saw the previous port.
    if (result.ok && code == kPciSelectPort && inLength >= 4) {
      std::int32_t port;
      std::memcpy(&port, in, 4);
      selectedPort_ = port;
    }
    trace_->add(withFailure(std::move(line), result.ok, result.error));
    return result;
  }

  platform::DriverResult read(void* buffer, std::uint32_t length) override {
    const platform::DriverResult result = inner_->read(buffer, length);
    trace_->add(withFailure(describeFileRead(selectedPort_, length), result.ok, result.error));
    return result;
  }

  platform::DriverResult write(const void* buffer, std::uint32_t length) override {
    std::string line = describeFileWrite(selectedPort_, buffer, length);
    const platform::DriverResult result = inner_->write(buffer, length);
    trace_->add(withFailure(std::move(line), result.ok, result.error));
    return result;
  }

 private:
  std::unique_ptr<platform::Endpoint> inner_;
  std::shared_ptr<Trace> trace_;
  int selectedPort_ = 0;  // the PCI driver starts with port 0 selected
};

}  // namespace

TracingProvider::TracingProvider(std::shared_ptr<platform::EndpointProvider> inner,
                                 std::shared_ptr<platform::PortEndpoint> ports,
                                 std::shared_ptr<Trace> trace)
    : inner_(std::move(inner)), ports_(std::move(ports)), trace_(std::move(trace)) {}

std::unique_ptr<platform::Endpoint> TracingProvider::open(std::string_view name,
                                                          std::uint32_t& error) {
  auto endpoint = inner_->open(name, error);
  // A failed open is traced too, with its error; no close line follows it because no wrapper is
  // made.
  trace_->add(withFailure("open " + std::string(name), endpoint != nullptr, error));
  if (!endpoint) return nullptr;
  return std::make_unique<TracingEndpoint>(std::move(endpoint), trace_);
}

void TracingProvider::readWords(std::uint16_t port, std::uint16_t* words, std::uint32_t count) {
  // Without a port endpoint a read gives all ones in each word and a write is dropped, yet both
  // are traced.
  if (ports_)
    ports_->readWords(port, words, count);
  else
    std::fill_n(words, count, std::uint16_t{0xFFFF});
  trace_->add(describePortRead(port, count));
}

void TracingProvider::writeWords(std::uint16_t port, const std::uint16_t* words,
                                 std::uint32_t count) {
  trace_->add(describePortWrite(port, words, count));
  if (ports_) ports_->writeWords(port, words, count);
}

}  // namespace korax::sim
