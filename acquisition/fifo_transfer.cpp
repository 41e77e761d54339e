/*
 * Moves blocks of 16-bit samples between the caller's buffer and the FIFO and keeps the record's
 * running counts of them. Both directions take the same path: check the arguments, clear the reset
 * flag, select the direction, transfer, then add to the count. The availability queries work from
 * these counts, and the cleared flag makes the next initializeAcquisition send its reset instead
 * of returning at once.
 */
#include "acquisition/fifo_transfer.h"

#include "acquisition/command_words.h"
#include "api/c_boundary.h"
#include "protocol/usb_requests.h"
#include "transport/register_transport.h"

namespace korax {
namespace {

// From firmware 5.0 the select stays as initialization left it, so no word goes per transfer.
int32_t selectFifo(DeviceRecord* record, std::uint16_t select) {
  if (record->usbFirmwareVersion >= kFirmwareFifoSelectOnce) return KORAX_SUCCESS;
  return writeRegister(record, record->commandPort, select);
}

// The counts run modulo 2^32 and pass 2^31 in long runs.
void addCount(int32_t& total, int32_t count) {
  // Adding as unsigned lets the count wrap from 0x7FFFFFFF to 0x80000000; the same sum in signed
  // arithmetic would be undefined.
  total =
      static_cast<int32_t>(static_cast<std::uint32_t>(total) + static_cast<std::uint32_t>(count));
}

}  // namespace

int32_t writeFifo(DeviceRecord* record, int32_t count, const uint16_t* samples) {
  if (count <= 0 || samples == nullptr) return KORAX_ERROR_WRITE_LENGTH;
  // Cleared before anything is sent, so that even after a failed transfer the next acquisition
  // reset still goes to the device.
  record->fifoIsReset = 0;
  int32_t status = selectFifo(record, kSelectFifoWrite);
  if (status == KORAX_SUCCESS)
    status = record->writeWords(record, record->dataPort, count, samples);
  // Grows by the whole block or not at all: a failed select or transfer adds nothing.
  if (status == KORAX_SUCCESS) addCount(record->fifoWriteCount, count);
  return status;
}

int32_t readFifo(DeviceRecord* record, int32_t count, uint16_t* samples) {
  // Bad arguments return before the reset flag or the device is touched.
  if (count <= 0 || samples == nullptr) return KORAX_ERROR_READ_LENGTH;
  record->fifoIsReset = 0;
  int32_t status = selectFifo(record, kSelectFifoRead);
  if (status == KORAX_SUCCESS) status = record->readWords(record, record->dataPort, count, samples);
  if (status == KORAX_SUCCESS) addCount(record->fifoReadCount, count);
  return status;
}

}  // namespace korax

using namespace korax;

extern "C" KORAX_API int32_t KORAX_WriteFIFO(DeviceRecord* record, int32_t count,
                                             const uint16_t* samples) {
  return deviceCall(record, [&] { return writeFifo(record, count, samples); });
}

extern "C" KORAX_API int32_t KORAX_ReadFIFO(DeviceRecord* record, int32_t count,
                                            uint16_t* samples) {
  return deviceCall(record, [&] { return readFifo(record, count, samples); });
}
