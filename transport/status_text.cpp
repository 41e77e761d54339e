/*
 * Maps a status code to its message by using the code as an array index, and copies the message to
 * a caller's buffer. Codes outside the table and the gap inside it both come back as null from the
 * lookup; the exported function then substitutes the text of KORAX_ERROR_UNKNOWN_STATUS and
 * returns that code.
 */
#include "transport/status_text.h"

#include <iterator>

#include "api/c_boundary.h"
#include "api/text_copy.h"
#include "korax.h"

namespace korax {
namespace {

// Indexed by status code; null where a code has no message.
constexpr const char* kMessages[] = {
    "Success",
    "KORAX Interface could not be located.",
    "Unable to create the reserve file.",
    "Driver or host interface card not installed.",
    "Input FIFO overflow. Data acquisition too fast for program.",
    "Input FIFO underflow. Internal program error.",
    "GetVersionEx system call failed. Operating system conflict.",
    "Driver registry entry missing. Please install driver.",
    "Unable to open the reserve file.",
    "Unable to access PCI board using I/O space",
    "Unable to link to PCI dynamic libraries",
    "Unable to map PCI board I/O into accessable space.",
    "Unable to find the preferences folder.",
    "Read from kernel driver or VxD failed. Internal error.",
    "Read length invalid. Internal error.",
    nullptr,
    "Unable to release the device. The kernel driver may need to be updated.",
    "Unable to reserve the device. The kernel driver may need to be updated.",
    "Invalid ROM address.",
    "Write to ROM failed.",
    "Set port to kernel driver or VxD failed. Internal error.",
    "Incorrect interface LCA signature. Check device.",
    "Incorrect isolated LCA signature. Check device.",
    "Incorrect loader LCA signature. Check device.",
    "Device TXHEM signal timed out. Device error.",
    "Unknown driver status value. Internal error.",
    "Incorrect model variant. Please install driver.",
    "Write to kernel driver or VxD failed. Internal error.",
    "Write length invalid. Internal error.",
    "This Driver does not support multiple KORAX's.",
    "Out of memory.",
    "This function is not implemented.",
    "ROM is not supported.",
    "ROM communication error.",
    "Dravik Device is not supported.",
    "Dravik communication error",
    "Dravik board not found",
};
// A message's position is its code, so codes 0 to 36 need 37 entries. This catches an added or
// dropped line, which would shift the later messages, but not two lines that are swapped.
static_assert(std::size(kMessages) == 37);

}  // namespace

const char* statusMessage(int32_t status) {
  // Rejects -1 and 37 alike. Code 15 passes this test and still yields null, from its empty slot,
  // so callers must check the result in every case.
  if (status < 0 || status >= static_cast<int32_t>(std::size(kMessages))) return nullptr;
  return kMessages[status];
}

}  // namespace korax

// The record is not read: a null record is accepted.
extern "C" KORAX_API int32_t KORAX_GetStatusText(DeviceRecord*, int32_t status, char* text,
                                                 int32_t size) {
  return korax::statusCall([&] {
    const char* message = korax::statusMessage(status);
    // Settled before the fallback replaces the pointer, since afterwards the two cases look the
    // same.
    const int32_t result = message != nullptr ? KORAX_SUCCESS : KORAX_ERROR_UNKNOWN_STATUS;
    if (message == nullptr) message = korax::statusMessage(KORAX_ERROR_UNKNOWN_STATUS);
    // A null buffer is accepted: the result alone still tells whether the code has a message.
    if (text != nullptr) korax::copyText(text, message, size);
    return result;
  });
}
