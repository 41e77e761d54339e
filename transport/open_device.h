#pragma once

#include "transport/device_record.h"

namespace korax {

// The platform step of opening: choose the back-end and open the driver device by name.
int32_t openTransport(DeviceRecord* record);

}  // namespace korax
