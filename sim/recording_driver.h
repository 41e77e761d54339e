// A scripted stand-in for the drivers, for tests that state the exact operations the library sends.
//
// It answers every operation with a plausible default (success, reads filled with `readWord`, the
// USB information answer, the ready acknowledgement) unless the test's `script` answers first.
// Wrap it in a TracingProvider to record what was sent.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/endpoint.h"
#include "protocol/board_words.h"

namespace korax::sim {

struct Operation {
  enum class Kind { kOpen, kControl, kRead, kWrite, kPortRead, kPortWrite };
  Kind kind = Kind::kControl;
  std::string_view name;   // kOpen: the device name
  std::uint32_t code = 0;  // kControl: the driver code
  const std::uint8_t* in = nullptr;
  std::uint32_t inLength = 0;
  std::uint8_t* out = nullptr;  // reads: the buffer to fill
  std::uint32_t outLength = 0;
  std::uint16_t port = 0;  // port operations

  // For a USB vendor request (code 0x222059): its request code and direction.
  bool isVendorRequest(std::uint8_t request) const;
};

class RecordingDriver final : public platform::EndpointProvider, public platform::PortEndpoint {
 public:
  // Device names that open; empty: every name opens.
  std::vector<std::string> devices;
  // Fill word of PCI reads, port reads and bulk reads.
  std::uint16_t readWord = kStatusReady;
  // The answer of USB request 197: first byte, block count, version minor, major, serial.
  std::array<std::uint8_t, 8> usbInfo = {0, 8, 0, 0, 0, 0, 0, 0};
  // The one-byte answer of acknowledged USB requests (210 and the like).
  std::uint8_t acknowledgement = 1;
  // Bytes the reserve operation reports on success.
  std::uint32_t reserveBytes = 1;
  // Consulted first for every operation; an answer replaces the default one.
  std::function<std::optional<platform::DriverResult>(const Operation&)> script;

  std::unique_ptr<platform::Endpoint> open(std::string_view name, std::uint32_t& error) override;
  void readWords(std::uint16_t port, std::uint16_t* words, std::uint32_t count) override;
  void writeWords(std::uint16_t port, const std::uint16_t* words, std::uint32_t count) override;

  // The answer to one operation (script first, then the default).
  platform::DriverResult answer(const Operation& operation);

 private:
  platform::DriverResult defaultAnswer(const Operation& operation);
};

}  // namespace korax::sim
