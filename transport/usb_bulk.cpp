#include "transport/usb_bulk.h"

#include "transport/driver_codes.h"

namespace korax {

bool bulkWrite(DeviceRecord* record, std::uint32_t pipe, const std::uint8_t* data,
               std::uint32_t length) {
  // The driver takes the data to send as the output buffer of the call; it only reads it.
  return platform::active().deviceControl(record->driverHandle, kUsbBulkWrite, &pipe, sizeof pipe,
                                          const_cast<std::uint8_t*>(data), length, nullptr);
}

bool bulkRead(DeviceRecord* record, std::uint32_t pipe, std::uint8_t* data, std::uint32_t length,
              std::uint32_t needed) {
  std::uint32_t returned = 0;
  return platform::active().deviceControl(record->driverHandle, kUsbBulkRead, &pipe, sizeof pipe,
                                          data, length, &returned) &&
         returned >= needed;
}

}  // namespace korax
