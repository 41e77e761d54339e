// The auxiliary digital output and the ready light of every device, and the Dravik's own digital
// lines and user bit.
#include "acquisition/command_words.h"
#include "api/c_boundary.h"
#include "common/little_endian.h"
#include "protocol/driver_codes.h"
#include "protocol/usb_requests.h"
#include "transport/register_transport.h"

namespace korax {
namespace {

// Bits 0 to 15 of the value each get a word; higher bits are never looked at.
inline constexpr int kAuxiliaryBits = 16;

// One word per bit, least significant first, then the latch; no ready wait between them.
int32_t shiftAuxiliaryOutput(DeviceRecord* record, std::uint32_t value) {
  // A failed word ends the loop at once: if bit 5 fails, the words for bits 0 to 4 have gone out
  // and the latch word has not.
  for (int bit = 0; bit < kAuxiliaryBits; ++bit) {
    const int32_t status = writeRegister(record, record->commandPort, auxiliaryBitWord(value, bit));
    if (status != KORAX_SUCCESS) return status;
  }
  // Reached only after all sixteen bit words were accepted, so a partly sent value is never
  // followed by the latch.
  return writeRegister(record, record->commandPort, kAuxiliaryLatch);
}

// The value travels in the request itself, with no data stage, and only its low 16 bits fit:
// 0x12345 goes out as 0x2345.
int32_t sendValueRequest(DeviceRecord* record, std::uint8_t request, int32_t value) {
  setVendorRequest(record, request, Direction::kOut);
  setVendorValue(record, static_cast<std::uint16_t>(value));
  return sendDravikRequest(record, nullptr, 0);
}

// Newer firmware takes the whole value in one request; anything below that version gets the
// seventeen separate words.
int32_t writeAuxiliaryOutput(DeviceRecord* record, int32_t value) {
  if (record->usbFirmwareVersion >= kFirmwareAuxiliaryRequest)
    return sendValueRequest(record, kRequestAuxiliaryOutput, value);
  return shiftAuxiliaryOutput(record, static_cast<std::uint32_t>(value));
}

// The record keeps the new state also when the word fails.
int32_t setReadyLight(DeviceRecord* record, int32_t light) {
  // Only bit 0 counts, so 2 turns the light off and 3 turns it on. The store must come first
  // because configurationWord reads the flag from the record; the input and sampling mode flags go
  // out again with it.
  record->readyLight = light & 1;
  return writeCommandWhenReady(record, configurationWord(*record));
}

int32_t setUsbDigitalOutput(DeviceRecord* record, int32_t value) {
  if (record->isUsb != 1) return KORAX_ERROR_NOT_IMPLEMENTED;
  return sendValueRequest(record, kRequestDigitalOutput, value);
}

int32_t getUsbDigitalInput(DeviceRecord* record, int32_t* value) {
  if (record->isUsb != 1) return KORAX_ERROR_NOT_IMPLEMENTED;
  // The reply is two bytes, low byte first: 0x34, 0x12 is stored as 0x1234. A null pointer still
  // sends the request, and a failure leaves the caller's value as it was.
  std::uint8_t reply[2] = {};
  setVendorRequest(record, kRequestDigitalInput, Direction::kIn);
  const int32_t status = sendDravikRequest(record, reply, sizeof reply);
  if (status == KORAX_SUCCESS && value != nullptr) *value = loadLittleEndian16(reply);
  return status;
}

// Firmware 2.6 to 3.0 takes the user bit as a two-byte message on pipe 4.
int32_t setUsbUserBit(DeviceRecord* record, int32_t value) {
  if (record->isUsb != 1) return KORAX_ERROR_NOT_IMPLEMENTED;
  const int32_t firmware = record->usbFirmwareVersion;
  // Both ends of the version range belong to the message form; firmware older or newer than the
  // range gets the vendor request.
  if (firmware < kFirmwareUserBitMessageFirst || firmware > kFirmwareUserBitMessageLast)
    return sendValueRequest(record, kRequestUserBit, value);
  // The request code leads the message so that it names the operation. Only the low byte of the
  // value follows, so 0x101 arrives as 1, whereas the request form carries 16 bits.
  const std::uint8_t message[2] = {kRequestUserBit, static_cast<std::uint8_t>(value)};
  return bulkWrite(record, kPipeAuxiliaryOut, message, sizeof message) ? KORAX_SUCCESS
                                                                       : KORAX_ERROR_DRIVER_WRITE;
}

}  // namespace
}  // namespace korax

using namespace korax;

extern "C" KORAX_API int32_t KORAX_WriteAuxiliaryDigitalOutput(DeviceRecord* record,
                                                               int32_t value) {
  return deviceCall(record, [&] { return writeAuxiliaryOutput(record, value); });
}

extern "C" KORAX_API int32_t KORAX_SetReadyLight(DeviceRecord* record, int32_t light) {
  return deviceCall(record, [&] { return setReadyLight(record, light); });
}

extern "C" KORAX_API int32_t KORAX_SetUSBDigitalOutput(DeviceRecord* record, int32_t value) {
  return deviceCall(record, [&] { return setUsbDigitalOutput(record, value); });
}

extern "C" KORAX_API int32_t KORAX_GetUSBDigitalInput(DeviceRecord* record, int32_t* value) {
  return deviceCall(record, [&] { return getUsbDigitalInput(record, value); });
}

extern "C" KORAX_API int32_t KORAX_SetUSBUserBit(DeviceRecord* record, int32_t value) {
  return deviceCall(record, [&] { return setUsbUserBit(record, value); });
}
