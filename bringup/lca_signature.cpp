// The LCA signature: bits 4-10 of the device's status word, reported by the running logic.
#include "bringup/logic_download.h"
#include "common/little_endian.h"
#include "protocol/usb_requests.h"
#include "transport/register_transport.h"

namespace korax {
namespace {

constexpr int kSignatureShift = 4;
constexpr int32_t kSignatureMask = 0x7F;

// From firmware 5.0 the Dravik reads the status word itself, leaving the host's select alone.
int32_t readStatusWordByRequest(DeviceRecord* record, int32_t* word) {
  setVendorRequest(record, kRequestStatusWord, Direction::kIn);
  std::uint8_t answer[2] = {0, 0};
  if (!sendVendorRequest(record, answer, sizeof answer)) return KORAX_ERROR_DRAVIK_COMMUNICATION;
  *word = loadLittleEndian16(answer);
  return KORAX_SUCCESS;
}

int32_t readStatusWord(DeviceRecord* record, int32_t* word) {
  if (record->usbFirmwareVersion >= kFirmwareStatusRequest)
    return readStatusWordByRequest(record, word);
  const int32_t status = writeRegister(record, record->commandPort, kSelectStatusWord);
  if (status != KORAX_SUCCESS) return status;
  return readRegister(record, record->dataPort, word);
}

}  // namespace

int32_t readLcaSignature(DeviceRecord* record, int32_t* signature) {
  int32_t word = 0;
  const int32_t status = readStatusWord(record, &word);
  if (status == KORAX_SUCCESS) *signature = (word >> kSignatureShift) & kSignatureMask;
  return status;
}

}  // namespace korax
