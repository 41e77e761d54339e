/*
 * Passes each operation on to a wrapped endpoint or port object and adds one formatted line for it
 * to a shared trace. A successful open hands the caller a wrapper that owns the inner endpoint,
 * shares the provider's trace and remembers the selected port, which later lines name. Results and
 * error codes go back to the caller unchanged. Except for port access, a line is added only once
 * the outcome is known, since a failure is part of it.
 */
#include "platform/tracing_endpoint.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "protocol/driver_codes.h"

namespace korax::platform {
namespace {

class TracingEndpoint final : public Endpoint {
 public:
  TracingEndpoint(std::unique_ptr<Endpoint> inner, std::shared_ptr<Trace> trace, bool opened = true)
      : inner_(std::move(inner)), trace_(std::move(trace)), opened_(opened) {}
  ~TracingEndpoint() override {
    // Runs before the members are destroyed, so the line precedes whatever the inner endpoint does
    // when it is destroyed.
    if (opened_) trace_->add("close");
  }

  DriverResult control(std::uint32_t code, const void* in, std::uint32_t inLength, void* out,
                       std::uint32_t outLength) override {
    // Bulk writes carry their data in the output buffer; describe before the call.
    std::string line = describeControl(code, in, inLength, out, outLength, selectedPort_);
    const DriverResult result = inner_->control(code, in, inLength, out, outLength);
    // Only a select that succeeded moves the port: after port 4, a failed select of 0 leaves later
    // lines naming 4. The length check keeps the copy within the caller's input.
    if (result.ok && code == kPciSelectPort && inLength >= 4) {
      std::int32_t port;
      std::memcpy(&port, in, 4);
      selectedPort_ = port;
    }
    trace_->add(withFailure(std::move(line), result.ok, result.error));
    return result;
  }

  DriverResult read(void* buffer, std::uint32_t length) override {
    const DriverResult result = inner_->read(buffer, length);
    // Names the length asked for, not the count that arrived.
    trace_->add(withFailure(describeFileRead(selectedPort_, length), result.ok, result.error));
    return result;
  }

  DriverResult write(const void* buffer, std::uint32_t length) override {
    std::string line = describeFileWrite(selectedPort_, buffer, length);
    const DriverResult result = inner_->write(buffer, length);
    trace_->add(withFailure(std::move(line), result.ok, result.error));
    return result;
  }

 private:
  std::unique_ptr<Endpoint> inner_;
  std::shared_ptr<Trace> trace_;
  bool opened_;           // a handle that an open gave, and that a close ends
  int selectedPort_ = 0;  // the PCI driver starts with port 0 selected
};

class InvalidHandle final : public Endpoint {
 public:
  DriverResult control(std::uint32_t, const void*, std::uint32_t, void*, std::uint32_t) override {
    return driverFailure(kErrorInvalidHandle);
  }
  DriverResult read(void*, std::uint32_t) override { return driverFailure(kErrorInvalidHandle); }
  DriverResult write(const void*, std::uint32_t) override {
    return driverFailure(kErrorInvalidHandle);
  }
};

}  // namespace

std::unique_ptr<Endpoint> invalidHandleEndpoint(std::shared_ptr<Trace> trace) {
  auto endpoint = std::make_unique<InvalidHandle>();
  // The wrapper uses its trace unchecked, so a null one must not reach it.
  if (!trace) return endpoint;
  return std::make_unique<TracingEndpoint>(std::move(endpoint), std::move(trace), false);
}

TracingProvider::TracingProvider(std::shared_ptr<EndpointProvider> inner,
                                 std::shared_ptr<PortEndpoint> ports, std::shared_ptr<Trace> trace)
    : inner_(std::move(inner)), ports_(std::move(ports)), trace_(std::move(trace)) {}

std::unique_ptr<Endpoint> TracingProvider::open(std::string_view name, std::uint32_t& error) {
  auto endpoint = inner_->open(name, error);
  // Added before the null check, so that a failed open leaves a line too.
  trace_->add(withFailure("open " + std::string(name), endpoint != nullptr, error));
  if (!endpoint) return nullptr;
  return std::make_unique<TracingEndpoint>(std::move(endpoint), trace_);
}

void TracingProvider::readWords(std::uint16_t port, std::uint16_t* words, std::uint32_t count) {
  // Without a port object a read yields all ones, and is still traced.
  if (ports_)
    ports_->readWords(port, words, count);
  else
    std::fill_n(words, count, std::uint16_t{0xFFFF});
  trace_->add(describePortRead(port, count));
}

void TracingProvider::writeWords(std::uint16_t port, const std::uint16_t* words,
                                 std::uint32_t count) {
  // Port writes return no result, so the line can precede the transfer.
  trace_->add(describePortWrite(port, words, count));
  if (ports_) ports_->writeWords(port, words, count);
}

}  // namespace korax::platform
