// The C boundary: every exported function runs its body through one of the calls below, so that
// no C++ exception reaches a C caller and no device function works on a record that holds no
// device. An exported device function is then one line:
//
//   return deviceCall(record, [&] { return ...; });
//
// A record holds a device from KORAX_Open to KORAX_Close once a back-end fills its transfer
// slots, also when a later step of the open failed (the handle stays for KORAX_LoadUSB and
// KORAX_Close; a handle that never opened makes the driver call fail). A null record, one that was
// never opened (zero-filled), one whose open failed before a back-end was chosen and one that is
// closed hold none: an open that failed that early and a close leave the closed-device form in the
// slots, a never-opened record has them empty. The check looks at the slots, not at the driver
// handle (the direct-port platform has no handle even when the device is open).
#pragma once

#include <cstdint>

#include "korax.h"

namespace korax {

// What a device function returns for a record that holds no device: 3, "Driver or host interface
// card not installed.", the status that opening gives when no driver device opens and that the
// driver services give when the record has no driver handle. It tells the caller what it would
// learn from a real open, that there is no device to talk to, and no other status means that.
inline constexpr int32_t kNoDeviceStatus = KORAX_ERROR_DRIVER_NOT_INSTALLED;
// What KORAX_Close returns for such a record: 1, the reserve count of a close whose reserve
// operation could not be sent (as on the direct-port platform), meaning nobody else holds the
// device.
inline constexpr int32_t kNoDeviceReserveCount = 1;

// Whether the record holds an open device: not null, and its transfer slots hold a back-end.
bool holdsDevice(const DeviceRecord* record) noexcept;
// Whether the record's slots are filled, by a back-end or with the closed-device form: it went
// through KORAX_Open; a failed open may still hold a driver handle for KORAX_Close.
bool wasOpened(const DeviceRecord* record) noexcept;

// Fills the slots with the closed-device form: both answer kNoDeviceStatus and touch no driver.
// An open that failed before a back-end was chosen and every close leave the record so.
void useClosedTransport(DeviceRecord* record) noexcept;

// Runs `body`; any exception becomes `failure`.
template <typename Result, typename Body>
Result guardedCall(Result failure, Body&& body) noexcept {
  try {
    return body();
  } catch (...) {
    return failure;
  }
}

// A function that returns a status: an exception (an allocation that failed) is "Out of memory.".
template <typename Body>
int32_t statusCall(Body&& body) noexcept {
  return guardedCall<int32_t>(KORAX_ERROR_OUT_OF_MEMORY, body);
}

// A device function: a record that holds no device gets kNoDeviceStatus, untouched.
template <typename Body>
int32_t deviceCall(const DeviceRecord* record, Body&& body) noexcept {
  return holdsDevice(record) ? statusCall(body) : kNoDeviceStatus;
}

// A device function whose result is a value of its own, not a status: a record that holds no
// device, like an exception, gets `none`, a value that cannot be taken for a real answer.
template <typename Body>
int32_t valueCall(const DeviceRecord* record, int32_t none, Body&& body) noexcept {
  return holdsDevice(record) ? guardedCall<int32_t>(none, body) : none;
}

// A device function that only reads what opening decoded into the record and reaches no driver:
// any record but a null one can answer, also one whose open failed or that is closed.
template <typename Body>
int32_t recordCall(const DeviceRecord* record, Body&& body) noexcept {
  return record != nullptr ? statusCall(body) : kNoDeviceStatus;
}

// A container or catalogue function: an exception is the memory error.
template <typename Body>
ErrorCode containerCall(Body&& body) noexcept {
  return guardedCall<ErrorCode>(KORAX_U2F_MEMORY_ERROR, body);
}

}  // namespace korax
