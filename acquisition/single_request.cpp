// What the Dravik's single-request forms (the set-up, request 230, and the small run, request 231)
// share: the record updates they make before the request goes out, and the request itself.
#include "acquisition/acquisition_setup.h"
#include "acquisition/command_words.h"
#include "acquisition/run_control.h"
#include "transport/register_transport.h"

namespace korax {

void markAcquisitionReset(DeviceRecord* record) {
  record->fifoReadCount = 0;
  record->fifoWriteCount = 0;
  record->fifoIsReset = 1;
}

PacketContent takeModeAndSequence(DeviceRecord* record, const RunProgram& program) {
  PacketContent content{0, 0};
  if (program.samplingMode != record->samplingMode) {
    record->samplingMode = program.samplingMode;
    content.configuration = configurationWord(*record);
  }
  if (program.sequenceLength > 0 &&
      !sequenceIsCached(record, program.sequenceLength, program.entries)) {
    cacheSequence(record, program.sequenceLength, program.entries);
    content.sentEntries = program.sequenceLength;
  }
  return content;
}

std::uint16_t takeInterval(DeviceRecord* record, std::int32_t interval, bool wanted,
                           std::int32_t sentEntries) {
  if (interval > 0 && wanted) {
    record->samplingInterval = interval;
    return kOperationInterval;
  }
  // The entries pass through the data latch, which is the device's interval register: after a
  // sequence load without an interval the device no longer holds the one last sent.
  if (sentEntries > 0) record->samplingInterval = 0;
  return 0;
}

int32_t sendOperationRequest(DeviceRecord* record, std::uint8_t request, std::uint16_t flags,
                             std::int32_t sentEntries, ControlPacket& packet) {
  setVendorRequest(record, request, Direction::kOut);
  setVendorValue(record, static_cast<std::uint16_t>(flags << 8 | sentEntries));
  setVendorIndex(record, stopWord(*record));
  return sendDravikRequest(record, packet.bytes.data(), packet.length);
}

}  // namespace korax
