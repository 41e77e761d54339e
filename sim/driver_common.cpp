/*
 * Builds the answers that the virtual PCI and USB drivers give alike, and the key by which faults
 * recognise a device control. Length checks come first, so a refused request leaves the output
 * untouched. Nothing here takes a lock: the reservation calls change state in DeviceCore and
 * belong under its mutex, as `guarded` provides.
 */
#include "sim/driver_common.h"

#include <cstring>

#include "protocol/driver_codes.h"

namespace korax::sim {

using platform::DriverResult;

OperationKey controlKey(std::uint32_t code, const void* in, std::uint32_t inLength) {
  OperationKey key{OperationKind::kControl, code, std::nullopt};
  // A shorter block leaves the request unset, so faults naming a request pass it by while faults
  // naming only the code still match.
  if (code == kUsbVendorRequest && inLength >= 10)
    key.request = static_cast<const std::uint8_t*>(in)[4];
  return key;
}

DriverResult answerVersion(void* out, std::uint32_t outLength, std::int32_t major,
                           std::int32_t minor, const char* description) {
  constexpr std::uint32_t kRecordBytes = 168;
  if (out == nullptr || outLength < kRecordBytes)
    return platform::driverFailure(platform::kErrorInvalidParameter);
  auto* record = static_cast<std::uint8_t*>(out);
  std::memset(record, 0, kRecordBytes);
  std::memcpy(record, &major, 4);
  std::memcpy(record + 4, &minor, 4);
  // Copying at most 79 bytes into a zeroed 80-byte field keeps the text terminated.
  std::strncpy(reinterpret_cast<char*>(record + 8), description, 79);
  std::strncpy(reinterpret_cast<char*>(record + 88), "Dec 16, 2026", 79);
  return platform::driverSuccess(kRecordBytes);
}

DriverResult answerAllocate(const void* in, std::uint32_t inLength, void* out,
                            std::uint32_t outLength) {
  if (in == nullptr || inLength < 4 || out == nullptr || outLength < 4)
    return platform::driverFailure(platform::kErrorInvalidParameter);
  std::int32_t size;
  std::memcpy(&size, in, 4);
  // A size out of range is still a successful call, answering address 0: 0x400000 gets the fixed
  // address, 0x400001 and negative sizes get 0.
  const std::uint32_t address = size > 0 && size <= 0x400000 ? 0x1F000000u : 0u;
  std::memcpy(out, &address, 4);
  return platform::driverSuccess(4);
}

DriverResult answerReserve(DeviceCore& core, const void* handle) {
  // The count returned is the number of holders, so a busy answer reports 1 as well.
  return core.reservation.reserve(handle) ? platform::driverSuccess(1)
                                          : platform::driverFailure(platform::kErrorBusy, 1);
}

DriverResult answerRelease(DeviceCore& core, const void* handle) {
  core.reservation.release(handle);
  return platform::driverSuccess(0);
}

}  // namespace korax::sim
