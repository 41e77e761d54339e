// The recording driver for run-control tests: the trace shows every request, and the fixture keeps
// the data stage of every vendor request the host sends, byte for byte.
#pragma once

#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include "bringup/wire_fixture.h"
#include "transport/driver_codes.h"

namespace korax::testing {

class RequestFixture : public WireFixture {
 protected:
  // The data stages of OUT vendor requests, in the order sent.
  std::vector<std::vector<std::uint8_t>> sentStages;

  // From now on every OUT request's data stage is kept; `answer` still answers.
  void keepStages() {
    watch();
    auto previous = driver().script;
    driver().script = [this, previous](const sim::Operation& op) {
      if (op.kind == sim::Operation::Kind::kControl && op.code == kUsbVendorRequest &&
          op.inLength >= 10 && op.in[0] == 0)
        sentStages.emplace_back(op.out, op.out + op.outLength);
      return previous(op);
    };
  }

  // Every operation of the vendor request `request` fails (last error 31).
  void failRequest(std::uint8_t request) {
    answer = [request](const sim::Operation& op) -> std::optional<platform::DriverResult> {
      if (op.isVendorRequest(request)) return platform::driverFailure(31);
      return std::nullopt;
    };
  }

  // The words written to the command port (PCI card), in order.
  std::vector<std::uint16_t> commandWords() const {
    std::vector<std::uint16_t> words;
    for (const Run& run : runs)
      if (run.port == 0) words.insert(words.end(), run.words.begin(), run.words.end());
    return words;
  }
};

}  // namespace korax::testing
