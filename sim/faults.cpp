/*
 * Decides, by counting matches, which driver operations and acknowledgements an armed fault
 * strikes. `check` and `acknowledgement` both take the mutex and then search through `strike`,
 * which relies on it being held because it changes counters and returns a pointer into the list.
 * Each handles its own family of faults, so one request passing through both never advances a
 * fault twice.
 */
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
  // A fault with a code matches controls only, even when its kind is kAny.
  if (fault.code && (operation.kind != OperationKind::kControl || *fault.code != operation.code))
    return false;
  return !fault.request || fault.request == operation.request;
}

const DriverFault* Faults::strike(const OperationKey& operation, bool acknowledgements) {
  for (Armed& armed : armed_) {
    if ((armed.fault.effect == FaultEffect::kAcknowledgement) != acknowledgements) continue;
    if (!matches(armed.fault, operation)) continue;
    const std::uint64_t index = armed.seen++;
    if (index < armed.fault.skip) continue;
    // With skip 2 and count 1, indexes 0 and 1 pass, 2 is struck and later ones pass again.
    // Subtracting, rather than adding skip and count, cannot overflow. Returning here means faults
    // armed later do not count this operation.
    if (armed.fault.count == DriverFault::kForever || index - armed.fault.skip < armed.fault.count)
      return &armed.fault;
  }
  return nullptr;
}

std::optional<Strike> Faults::check(const OperationKey& operation) {
  std::lock_guard lock(mutex_);
  ++operations_;
  if (const DriverFault* fault = strike(operation, false))
    return Strike{fault->effect, fault->error};
  return std::nullopt;
}

std::uint8_t Faults::acknowledgement(const OperationKey& request, std::uint8_t byte) {
  std::lock_guard lock(mutex_);
  ++acknowledgements_;
  if (const DriverFault* fault = strike(request, true)) return fault->acknowledgement;
  return byte;
}

std::uint64_t Faults::operationsSeen() const {
  std::lock_guard lock(mutex_);
  return operations_;
}

std::uint64_t Faults::acknowledgementsSeen() const {
  std::lock_guard lock(mutex_);
  return acknowledgements_;
}

}  // namespace korax::sim
