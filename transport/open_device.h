#pragma once

#include "api/device_record.h"

namespace korax {

// The selector of KORAX_Open: device type (0 PCI card, 1 Dravik) in bits 16-30, number in 0-15.
inline int32_t selectorType(int32_t selector) {
  return (selector >> 16) & 0x7FFF;
}
inline int32_t selectorNumber(int32_t selector) {
  return selector & 0xFFFF;
}

// The platform step of opening: choose the back-end and open the driver device by name.
int32_t openTransport(DeviceRecord* record);

}  // namespace korax
