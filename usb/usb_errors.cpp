#include "usb/usb_errors.h"

#include <libusb.h>

#include <array>

namespace korax::usb {
namespace {

struct ErrorMapping {
  int libusb;
  std::uint32_t lastError;
};

// The one table (usb/README.md shows it).
constexpr std::array kErrors = {
    ErrorMapping{LIBUSB_ERROR_IO, 31},             // ERROR_GEN_FAILURE
    ErrorMapping{LIBUSB_ERROR_INVALID_PARAM, 87},  // ERROR_INVALID_PARAMETER
    ErrorMapping{LIBUSB_ERROR_ACCESS, 5},          // ERROR_ACCESS_DENIED
    ErrorMapping{LIBUSB_ERROR_NO_DEVICE, 2},       // ERROR_FILE_NOT_FOUND
    ErrorMapping{LIBUSB_ERROR_NOT_FOUND, 2},       // ERROR_FILE_NOT_FOUND
    ErrorMapping{LIBUSB_ERROR_BUSY, 170},          // ERROR_BUSY
    ErrorMapping{LIBUSB_ERROR_TIMEOUT, 121},       // ERROR_SEM_TIMEOUT
    ErrorMapping{LIBUSB_ERROR_OVERFLOW, 31},       // ERROR_GEN_FAILURE
    ErrorMapping{LIBUSB_ERROR_PIPE, 31},           // ERROR_GEN_FAILURE (the device stalled)
    ErrorMapping{LIBUSB_ERROR_INTERRUPTED, 995},   // ERROR_OPERATION_ABORTED
    ErrorMapping{LIBUSB_ERROR_NO_MEM, 8},          // ERROR_NOT_ENOUGH_MEMORY
    ErrorMapping{LIBUSB_ERROR_NOT_SUPPORTED, 1},   // ERROR_INVALID_FUNCTION
};

}  // namespace

std::uint32_t lastErrorFor(int libusbError) {
  for (const ErrorMapping& mapping : kErrors)
    if (mapping.libusb == libusbError) return mapping.lastError;
  return 31;  // LIBUSB_ERROR_OTHER and anything newer: ERROR_GEN_FAILURE
}

}  // namespace korax::usb
