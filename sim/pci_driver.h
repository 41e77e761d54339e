// The KORAX PCI driver as an endpoint: the NT kernel driver (word transfers by file read and write
// on the selected port) or the 95/98 VxD (the same transfers by device control).
#pragma once

#include <memory>

#include "platform/endpoint.h"
#include "sim/device_core.h"

namespace korax::sim {

std::unique_ptr<platform::Endpoint> openPciDriver(std::shared_ptr<DeviceCore> core);

}  // namespace korax::sim
