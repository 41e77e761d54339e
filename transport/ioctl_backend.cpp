/*
 * Moves words through driver control requests in two steps: selectPort chooses the port, then a
 * second request on the record's handle carries the data.
 */
#include "protocol/driver_codes.h"
#include "transport/backends.h"
#include "transport/register_transport.h"

namespace korax {

int32_t ioctlWriteWords(DeviceRecord* record, int32_t port, int32_t count, const uint16_t* words) {
  // The write request itself names no port, so a failed selection must end the call before data
  // goes out.
  const int32_t status = selectPort(record, port);
  if (status != KORAX_SUCCESS) return status;
  const bool ok = platform::active().deviceControl(record->driverHandle, kPciWriteWords, words,
                                                   runBytes(count), nullptr, 0, nullptr);
  return ok ? KORAX_SUCCESS : KORAX_ERROR_DRIVER_WRITE;
}

int32_t ioctlReadWords(DeviceRecord* record, int32_t port, int32_t count, uint16_t* words) {
  const int32_t status = selectPort(record, port);
  if (status != KORAX_SUCCESS) return status;
  const std::uint32_t bytes = runBytes(count);
  std::uint32_t returned = 0;
  const bool ok = platform::active().deviceControl(record->driverHandle, kPciReadWords, nullptr, 0,
                                                   words, bytes, &returned);
  // A short read is a failure: 4 words need 8 returned bytes, so 6 give the read error.
  return ok && returned == bytes ? KORAX_SUCCESS : KORAX_ERROR_DRIVER_READ;
}

}  // namespace korax
