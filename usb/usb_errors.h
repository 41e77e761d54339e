// libusb's errors as the Windows last errors that the library turns into its statuses.
#pragma once

#include <cstdint>

namespace korax::usb {

// The last error for a libusb error code (a negative LIBUSB_ERROR_* value).
std::uint32_t lastErrorFor(int libusbError);

}  // namespace korax::usb
