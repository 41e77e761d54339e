// Run control inside the library: the start, the stop with acquisition reset and the combined
// set-up, for the small run and the initialization to build on.
#pragma once

#include <cstdint>

#include "acquisition/setup_packets.h"
#include "api/device_record.h"

namespace korax {

// The arguments of a start, shared by every operation that starts a run.
struct StartArguments {
  std::int32_t startFlags;  // bit 0: run code 2; bit 1: request 226 on the Dravik
  std::int32_t externalTrigger;
  std::int32_t outputEnable;
};

// A sequence and its timing as the caller gives them; a length of 0 or less gives no sequence.
struct RunProgram {
  std::int32_t sequenceLength;
  const std::int32_t* entries;
  std::int32_t interval;
  std::int32_t samplingMode;
};

// A sequence length above 0 without its entries: 28, as the sequence load answers it, before
// anything is sent or changed.
inline bool entriesMissing(const RunProgram& program) {
  return program.sequenceLength > 0 && program.entries == nullptr;
}

// What a combined set-up does besides programming: stop first, reset, start at the end.
struct SetupSteps {
  bool stop;
  bool initialize;
  bool start;
};

// What a single-request form sends besides its fixed words.
struct PacketContent {
  std::uint16_t configuration;  // the configuration word when the sampling mode changed, else 0
  std::int32_t sentEntries;     // the sequence length when the sequence changed, else 0
};

int32_t startAcquisition(DeviceRecord* record, const StartArguments& start);
int32_t stopAndInitialize(DeviceRecord* record, bool stop, bool initialize);
int32_t setupAcquisition(DeviceRecord* record, const SetupSteps& steps, const RunProgram& program,
                         const StartArguments& start);

// The record updates of the single-request forms, made before the request is sent.
// The host's side of an acquisition reset: both FIFO counts 0, the reset flag set.
void markAcquisitionReset(DeviceRecord* record);
// A changed sampling mode is stored and its configuration word packed; a changed sequence is
// cached and packed.
PacketContent takeModeAndSequence(DeviceRecord* record, const RunProgram& program);
// The interval flag when an interval above 0 is `wanted`, storing it in the record.
std::uint16_t takeInterval(DeviceRecord* record, std::int32_t interval, bool wanted,
                           std::int32_t sentEntries);
// Sends request 230 or 231 with its flags, the entries packed, the stop word and the packet.
int32_t sendOperationRequest(DeviceRecord* record, std::uint8_t request, std::uint16_t flags,
                             std::int32_t sentEntries, ControlPacket& packet);

}  // namespace korax
