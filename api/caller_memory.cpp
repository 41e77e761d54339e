/*
 * Screens caller addresses before the platform layer touches them. Each check settles empty ranges
 * first, so a null pointer with length 0 passes, then refuses null and wrapping ranges; only what
 * remains reaches the platform call.
 */
#include "api/caller_memory.h"

#include "platform/caller_memory.h"

namespace korax {
namespace {

// Subtracting from the maximum avoids an overflowing sum. A range ending on the very last address
// also counts as wrapping, because its one-past-end address is not representable.
bool wraps(const void* address, std::size_t length) {
  return reinterpret_cast<std::uintptr_t>(address) > UINTPTR_MAX - length;
}

}  // namespace

bool readCallerMemory(void* local, const void* caller, std::size_t length) {
  if (length == 0) return true;
  if (caller == nullptr || wraps(caller, length)) return false;
  return platform::copyCallerMemory(local, caller, length, false);
}

bool writeCallerMemory(void* caller, const void* local, std::size_t length) {
  if (length == 0) return true;
  if (caller == nullptr || wraps(caller, length)) return false;
  return platform::copyCallerMemory(caller, local, length, true);
}

bool callerRangeWritable(void* caller, std::size_t length) {
  if (length == 0) return true;
  if (caller == nullptr || wraps(caller, length)) return false;
  return platform::callerPagesWritable(caller, length);
}

std::uintptr_t writableExtent(const void* caller) {
  const auto at = reinterpret_cast<std::uintptr_t>(caller);
  return caller == nullptr ? at : platform::writableEnd(at);
}

bool callerArrayReadable(const void* caller, std::uint64_t count, std::size_t elementSize) {
  if (count == 0) return true;
  // Dividing first keeps the product below from overflowing; elementSize must not be 0.
  if (caller == nullptr || count > UINTPTR_MAX / elementSize) return false;
  const auto bytes = static_cast<std::size_t>(count * elementSize);
  if (wraps(caller, bytes)) return false;
  unsigned char probe[64];
  const auto* last = static_cast<const unsigned char*>(caller) + (bytes - elementSize);
  // Large elements are probed only in their first 64 bytes, the size of the local buffer.
  const std::size_t probed = elementSize < sizeof probe ? elementSize : sizeof probe;
  return readCallerMemory(probe, caller, probed) && readCallerMemory(probe, last, probed);
}

}  // namespace korax
