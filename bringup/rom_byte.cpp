/*
 * Reads one byte of the program ROM and derives the FIFO size from it. A USB device answers a
 * single vendor request; other boards are switched to ROM access through the command port, then
 * take the address and return the byte on the data port. The size probe turns any read failure
 * into the smaller size.
 */
#include "bringup/rom_byte.h"

#include "protocol/board_words.h"
#include "protocol/usb_requests.h"
#include "transport/register_transport.h"

namespace korax {
namespace {

constexpr int32_t kFifoSizeAddress = 3;
constexpr int32_t kFifoSizeFlag = 0x01;

// The Dravik's firmware reads the ROM itself, whatever its version.
int32_t readRomByteByRequest(DeviceRecord* record, int32_t address, int32_t* byte) {
  setVendorRequest(record, kRequestRomByte, Direction::kIn);
  setVendorValue(record, static_cast<std::uint16_t>(address));
  std::uint8_t answer = 0;
  if (!sendVendorRequest(record, &answer, 1)) return KORAX_ERROR_DRAVIK_COMMUNICATION;
  *byte = answer;
  return KORAX_SUCCESS;
}

}  // namespace

int32_t readRomByte(DeviceRecord* record, int32_t address, int32_t* byte) {
  if (record->isUsb == 1) return readRomByteByRequest(record, address, byte);
  const int32_t command = record->commandPort;
  int32_t status = writeRegister(record, command, kBoardIdle);
  if (status == KORAX_SUCCESS) status = writeRegister(record, command, kRomAccess);
  if (status == KORAX_SUCCESS)
    status = writeRegister(record, record->dataPort, static_cast<std::uint16_t>(address));
  int32_t word = 0;
  if (status == KORAX_SUCCESS) status = readRegister(record, record->dataPort, &word);
  // *byte is untouched if any step up to the read fails.
  if (status != KORAX_SUCCESS) return status;
  *byte = word & 0xFF;
  return writeRegister(record, command, kBoardIdle);
}

int32_t readFifoSize(DeviceRecord* record, int32_t* size) {
  int32_t byte = 0;
  const int32_t status = readRomByte(record, kFifoSizeAddress, &byte);
  // Only bit 0 counts: 0x05 gives 0x100000 samples, 0xFE gives 0x40000. A failed closing write in
  // readRomByte also leaves *size unset, even though the byte was read.
  if (status == KORAX_SUCCESS)
    *size = (byte & kFifoSizeFlag) != 0 ? kFifoSamples1M : kFifoSamples256K;
  return status;
}

int32_t probeFifoSize(DeviceRecord* record, int32_t* size) {
  if (readFifoSize(record, size) != KORAX_SUCCESS) *size = kFifoSamples256K;
  return KORAX_SUCCESS;
}

}  // namespace korax
