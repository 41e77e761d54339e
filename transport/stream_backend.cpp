/*
 * Carries a run of words to or from one port, over USB or by plain file calls on the driver
 * handle. The port must be selected before the transfer, because the file calls carry no port of
 * their own.
 */
#include "transport/backends.h"
#include "transport/register_transport.h"

namespace korax {

int32_t streamWriteWords(DeviceRecord* record, int32_t port, int32_t count, const uint16_t* words) {
  const int32_t status = selectPort(record, port);
  if (status != KORAX_SUCCESS) return status;
  const std::uint32_t bytes = runBytes(count);
  // The USB write still needs the port, which decides the pipe and the framing; the USB read below
  // does without it.
  if (record->isUsb == 1) return usbWriteWords(record, port, bytes, words);
  // The count the driver reports is not examined: the PCI driver writes whole runs or fails.
  const bool ok = platform::active().writeFile(record->driverHandle, words, bytes, nullptr);
  return ok ? KORAX_SUCCESS : KORAX_ERROR_DRIVER_WRITE;
}

int32_t streamReadWords(DeviceRecord* record, int32_t port, int32_t count, uint16_t* words) {
  const int32_t status = selectPort(record, port);
  if (status != KORAX_SUCCESS) return status;
  const std::uint32_t bytes = runBytes(count);
  if (record->isUsb == 1) return usbReadWords(record, bytes, words);
  const bool ok = platform::active().readFile(record->driverHandle, words, bytes, nullptr);
  return ok ? KORAX_SUCCESS : KORAX_ERROR_DRIVER_READ;
}

}  // namespace korax
