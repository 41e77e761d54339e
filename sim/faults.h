// Faults a test can switch on in the virtual device.
//
// Driver-operation faults fail the matching operations of any endpoint of the device (by driver
// code, by USB vendor request, by kind), after letting a number of them pass. The other faults
// change what the device itself answers.
#pragma once

#include <cstdint>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/endpoint.h"
#include "sim/logic_design.h"

namespace korax::sim {

// Which driver operations a fault matches.
enum class OperationKind { kAny, kOpen, kControl, kRead, kWrite };

struct DriverFault {
  OperationKind kind = OperationKind::kAny;
  std::optional<std::uint32_t> code;                 // device control code (kControl)
  std::optional<std::uint8_t> request;               // USB vendor request code (code 0x222059)
  std::uint64_t skip = 0;                            // matching operations that still succeed first
  std::uint64_t count = 1;                           // then this many fail (kForever: all)
  std::uint32_t error = platform::kErrorGenFailure;  // the last error they report
  static constexpr std::uint64_t kForever = std::numeric_limits<std::uint64_t>::max();
};

// One driver operation, as the fault matcher sees it.
struct OperationKey {
  OperationKind kind;
  std::uint32_t code = 0;
  std::optional<std::uint8_t> request;
  static OperationKey of(OperationKind kind) { return {kind, 0, std::nullopt}; }
};

class Faults {
 public:
  void add(const DriverFault& fault);
  void clear();
  // Fails the operation when a fault matches (counting it); the error to report, if any.
  std::optional<std::uint32_t> check(const OperationKey& operation);

  // The ready bit 0x0800 never comes (the Dravik answers request 210 with 0).
  bool readyNeverComes = false;
  // The acknowledgement byte of the Dravik's acknowledged requests; 1 is correct.
  std::uint8_t usbAcknowledgement = 1;
  // Signatures reported in place of the right one, by running design.
  std::map<LogicDesign, int> signatures;
  // The sequencer takes no steps: a run keeps its position while the clock goes on (the steps
  // falling due meanwhile are never taken), and goes on from there once this is cleared. Every
  // request still succeeds; only the position stands still.
  bool sequencerStalled = false;

 private:
  struct Armed {
    DriverFault fault;
    std::uint64_t seen = 0;
  };
  static bool matches(const DriverFault& fault, const OperationKey& operation);
  std::mutex mutex_;
  std::vector<Armed> armed_;
};

}  // namespace korax::sim
