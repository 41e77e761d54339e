/*
 * Fetches the two raw position words and turns them into a sample position. On the Dravik one
 * request brings both; otherwise each is selected through the command port and then read from the
 * data port. The status word serves twice: its overflow bit is kept in the record, and its low
 * bits complete the counter states that the header's tables decode.
 */
#include "acquisition/fifo_position.h"

#include "acquisition/command_words.h"
#include "common/little_endian.h"
#include "protocol/board_words.h"
#include "protocol/usb_requests.h"
#include "transport/register_transport.h"

namespace korax {
namespace {

int32_t readPositionWords(DeviceRecord* record, std::uint16_t* low, std::uint16_t* status);

// Request 217: both words in one reply, read by the firmware through its own port lines.
int32_t requestPositionWords(DeviceRecord* record, std::uint16_t* low, std::uint16_t* status) {
  std::uint8_t reply[4] = {};
  setVendorRequest(record, kRequestFifoPosition, Direction::kIn);
  const int32_t result = sendDravikRequest(record, reply, sizeof reply);
  if (result != KORAX_SUCCESS) return result;
  *low = loadLittleEndian16(reply);
  *status = loadLittleEndian16(reply + 2);
  return KORAX_SUCCESS;
}

int32_t readPositionWords(DeviceRecord* record, std::uint16_t* low, std::uint16_t* status) {
  if (record->isUsb == 1) return requestPositionWords(record, low, status);
  const int32_t result = readSelected(record, kSelectPositionLow, low);
  if (result != KORAX_SUCCESS) return result;
  return readSelected(record, kSelectStatusWord, status);
}

}  // namespace

int32_t readSelected(DeviceRecord* record, std::uint16_t select, std::uint16_t* word) {
  int32_t value = 0;
  // The select must come first, as it decides which word the data port returns; the caller's word
  // is stored only when both steps succeed.
  int32_t status = writeRegister(record, record->commandPort, select);
  if (status == KORAX_SUCCESS) status = readRegister(record, record->dataPort, &value);
  if (status == KORAX_SUCCESS) *word = static_cast<std::uint16_t>(value);
  return status;
}

// On the 1M FIFO, low word 0x0204 with status 0 holds the states 0 (place 1023) and 0x204 (place
// 7), giving 1023 * 1024 + 7 = 1047559.
int32_t readFifoPosition(DeviceRecord* record, std::uint32_t* position) {
  std::uint16_t low = 0;
  std::uint16_t status = 0;
  const int32_t result = readPositionWords(record, &low, &status);
  if (result != KORAX_SUCCESS) return result;
  // Stored as the masked bit, not as 0 or 1, so readers compare it with 0. A failed read returns
  // before this line and keeps the earlier value.
  record->fifoOverflow = status & kStatusOverflow;
  *position = decodePosition(record->fifoSize, low, status);
  return KORAX_SUCCESS;
}

}  // namespace korax
