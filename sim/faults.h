// Faults a test can switch on in the virtual device.
//
// Driver-operation faults strike the matching operations of any endpoint of the device (by driver
// code, by USB vendor request, by kind), after letting a number of them pass: they fail them, cut
// the count they report, or change the Dravik's acknowledgement byte. The other faults change what
// the device itself answers.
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

// What a fault does to the operations it strikes.
enum class FaultEffect {
  kFail,        // the operation fails with `error`, and the device sees nothing of it
  kShortCount,  // the operation is done, but reports half the bytes it moved (rounded down)
  // An acknowledged request of the Dravik (210, 211, 212, 214, 226, 229, 239) answers
  // `acknowledgement` instead of its byte. Such a fault counts (skip, count) only the acknowledged
  // requests it matches, as the firmware answers them.
  kAcknowledgement,
};

struct DriverFault {
  OperationKind kind = OperationKind::kAny;
  std::optional<std::uint32_t> code;                 // device control code (kControl)
  std::optional<std::uint8_t> request;               // USB vendor request code (code 0x222059)
  std::uint64_t skip = 0;                            // matching operations that still succeed first
  std::uint64_t count = 1;                           // then this many fail (kForever: all)
  std::uint32_t error = platform::kErrorGenFailure;  // the last error they report
  FaultEffect effect = FaultEffect::kFail;
  std::uint8_t acknowledgement = 0;  // the byte answered (kAcknowledgement)
  static constexpr std::uint64_t kForever = std::numeric_limits<std::uint64_t>::max();
};

// One driver operation, as the fault matcher sees it.
struct OperationKey {
  OperationKind kind;
  std::uint32_t code = 0;
  std::optional<std::uint8_t> request;
  static OperationKey of(OperationKind kind) { return {kind, 0, std::nullopt}; }
};

// How an operation is struck: failed with the error, or done with its count cut.
struct Strike {
  FaultEffect effect;
  std::uint32_t error;
};

class Faults {
 public:
  void add(const DriverFault& fault);
  void clear();
  // Counts the operation and, when a failing or count-cutting fault matches (counting it), how it
  // is struck.
  std::optional<Strike> check(const OperationKey& operation);
  // The count an operation struck by kShortCount reports in place of `bytes`.
  static std::uint32_t shortCount(std::uint32_t bytes) { return bytes / 2; }
  // The acknowledgement byte the Dravik answers to `request` (counted): an acknowledgement fault's
  // byte when one matches, else `byte`, the one it would answer.
  std::uint8_t acknowledgement(const OperationKey& request, std::uint8_t byte);
  // Driver operations (check) and acknowledged requests (acknowledgement) seen since the device
  // was made; clear() does not reset them. A test counts the operations of a call by difference.
  std::uint64_t operationsSeen() const;
  std::uint64_t acknowledgementsSeen() const;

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
  // From this clock time on the device is gone: every driver operation fails with kUnpluggedError
  // and no open finds it.
  std::optional<std::uint64_t> unpluggedFrom;
  bool unplugged(std::uint64_t now) const { return unpluggedFrom && now >= *unpluggedFrom; }
  // What Windows reports for a device that is no longer attached.
  static constexpr std::uint32_t kUnpluggedError = 1167;  // ERROR_DEVICE_NOT_CONNECTED

 private:
  struct Armed {
    DriverFault fault;
    std::uint64_t seen = 0;
  };
  static bool matches(const DriverFault& fault, const OperationKey& operation);
  // The first armed fault that strikes `operation`, among the acknowledgement faults or among the
  // others (counting every match of those).
  const DriverFault* strike(const OperationKey& operation, bool acknowledgements);
  mutable std::mutex mutex_;
  std::vector<Armed> armed_;
  std::uint64_t operations_ = 0;
  std::uint64_t acknowledgements_ = 0;
};

}  // namespace korax::sim
