// The Dravik's USB drivers as endpoints: the KORAX USB driver and the generic EZ-USB driver. Both
// carry vendor requests, bulk transfers, the single-byte request, firmware downloads, the device
// descriptor and the version; only the KORAX driver also reserves, releases, allocates and frees.
#pragma once

#include <memory>

#include "platform/endpoint.h"
#include "sim/device_core.h"

namespace korax::sim {

std::unique_ptr<platform::Endpoint> openUsbDriver(std::shared_ptr<DeviceCore> core, bool generic);

}  // namespace korax::sim
