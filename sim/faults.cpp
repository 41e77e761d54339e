#include "sim/faults.h"

namespace korax::sim {

void Faults::add(const DriverFault& fault) {
  std::lock_guard lock(mutex_);
  armed_.push_back({fault, 0});
}

void Faults::clear() {
  std::lock_guard lock(mutex_);
  armed_.clear();
  readyNeverComes = false;
  usbAcknowledgement = 1;
  signatures.clear();
  sequencerStalled = false;
}

bool Faults::matches(const DriverFault& fault, const OperationKey& operation) {
  if (fault.kind != OperationKind::kAny && fault.kind != operation.kind) return false;
  if (fault.code && (operation.kind != OperationKind::kControl || *fault.code != operation.code))
    return false;
  return !fault.request || fault.request == operation.request;
}

std::optional<std::uint32_t> Faults::check(const OperationKey& operation) {
  std::lock_guard lock(mutex_);
  for (Armed& armed : armed_) {
    if (!matches(armed.fault, operation)) continue;
    const std::uint64_t index = armed.seen++;
    if (index < armed.fault.skip) continue;
    if (armed.fault.count == DriverFault::kForever || index - armed.fault.skip < armed.fault.count)
      return armed.fault.error;
  }
  return std::nullopt;
}

}  // namespace korax::sim
