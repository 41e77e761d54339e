// The acquisition wire for run-control tests: a vendor request that the driver refuses.
#pragma once

#include <cstdint>
#include <optional>

#include "acquisition/acquisition_wire.h"

namespace korax::testing {

class RunControlWire : public AcquisitionWire {
 protected:
  // From now on every vendor request `request` fails (last error 31); `watch()` first.
  void failRequest(std::uint8_t request) {
    answer = [request](const sim::Operation& op) -> std::optional<platform::DriverResult> {
      if (op.isVendorRequest(request)) return platform::driverFailure(31);
      return std::nullopt;
    };
  }
};

}  // namespace korax::testing
