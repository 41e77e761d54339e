// The small run: a complete small acquisition (load, start, wait for the samples, read them, stop
// and reset), on newer Dravik firmware in one request and one bulk read. Initialization ends with
// one as the device's self-test.
#include <algorithm>
#include <span>

#include "acquisition/acquisition_setup.h"
#include "acquisition/command_words.h"
#include "acquisition/fifo_position.h"
#include "acquisition/fifo_status.h"
#include "acquisition/fifo_transfer.h"
#include "acquisition/run_control.h"
#include "acquisition/setup_packets.h"
#include "api/c_boundary.h"
#include "protocol/driver_codes.h"
#include "protocol/usb_requests.h"
#include "transport/register_transport.h"

namespace korax {
namespace {

// The samples a run drops before the input it returns: those already under way at the start.
constexpr std::int32_t kDroppedSamples = 3;

struct SmallRunSamples {
  std::int32_t outputCount;
  const std::uint16_t* outputs;
  std::int32_t inputCount;
  std::uint16_t* inputs;
};

std::int32_t atLeastZero(std::int32_t count) {
  return std::max(count, 0);
}

// The run goes on until the device has processed three samples more than the longer block.
std::int64_t targetPosition(const SmallRunSamples& samples) {
  return std::int64_t{std::max(atLeastZero(samples.inputCount), atLeastZero(samples.outputCount))} +
         kDroppedSamples;
}

// The state of the FIFO's low counter at `position` (below 2^n): the entry of the decode table
// that holds the position.
std::uint16_t counterStateAt(std::int32_t fifoSize, std::uint32_t position) {
  const std::span<const std::uint16_t> decode = positionCounters(fifoSize).decode;
  return static_cast<std::uint16_t>(std::find(decode.begin(), decode.end(), position) -
                                    decode.begin());
}

bool fitsSmallRunRequest(const DeviceRecord* record, const RunProgram& program,
                         const SmallRunSamples& samples) {
  return smallRunPacketLength(program.sequenceLength, samples.outputCount) < kControlDataLimit &&
         samples.inputCount < kSmallRunInputLimit &&
         record->usbFirmwareVersion >= kFirmwareSmallRunRequest;
}

// Request 231 carries the whole run; the packet takes the outputs before anything is written to
// the inputs, which may be the same buffer.
int32_t runInOneRequest(DeviceRecord* record, const RunProgram& program,
                        const SmallRunSamples& samples, std::int32_t startFlags,
                        std::int32_t externalTrigger) {
  const PacketContent content = takeModeAndSequence(record, program);
  std::uint16_t flags = record->fifoIsReset == 0 ? kOperationReset : 0;
  flags |= takeInterval(record, program.interval, true, content.sentEntries);
  markAcquisitionReset(record);
  const auto target = static_cast<std::uint32_t>(targetPosition(samples));
  const SmallRunBlock run{samples.outputCount, samples.inputCount,
                          counterStateAt(record->fifoSize, target),
                          counterStateAt(record->fifoSize, target + 1), samples.outputs};
  const PacketWords words{static_cast<std::uint16_t>(program.interval), content.configuration,
                          startModeWord(externalTrigger, 1), runWord(*record, startFlags)};
  ControlPacket packet =
      smallRunPacket(words, run, {program.entries, content.sentEntries, program.sequenceLength});
  const int32_t status =
      sendOperationRequest(record, kRequestSmallRun, flags, content.sentEntries, packet);
  if (status != KORAX_SUCCESS || samples.inputCount <= 0) return status;
  const auto bytes = static_cast<std::uint32_t>(samples.inputCount) * 2;
  return bulkRead(record, kPipeSmallRunInput, samples.inputs, bytes, bytes)
             ? KORAX_SUCCESS
             : KORAX_ERROR_DRIVER_READ;
}

// Polls the FIFO until `target` samples are there: 0; 4 for a failed query or an overflow; 33 when
// the count has not changed for interval x 1.25 + 55 ms (with the interval as passed).
int32_t awaitSamples(DeviceRecord* record, std::int64_t target, std::int32_t interval) {
  const double patience = interval * 1.25 + 55;
  platform::Services& os = platform::active();
  std::uint32_t since = os.tickCount();
  std::int32_t lastSeen = 0;
  for (;;) {
    std::int32_t available = 0;
    std::int32_t overflow = 0;
    if (readAvailableWithOverflow(record, &available, &overflow) != KORAX_SUCCESS || overflow != 0)
      return KORAX_ERROR_FIFO_OVERFLOW;
    if (static_cast<double>(os.tickCount() - since) > patience)
      return KORAX_ERROR_ROM_COMMUNICATION;
    // The time-out runs from the last progress, so a slow run that keeps going never ends by it.
    if (available != lastSeen) {
      lastSeen = available;
      since = os.tickCount();
    }
    if (available >= target) return KORAX_SUCCESS;
  }
}

int32_t readRunInput(DeviceRecord* record, const SmallRunSamples& samples) {
  if (samples.inputCount <= 0) return KORAX_SUCCESS;
  std::uint16_t dropped[kDroppedSamples];
  readFifo(record, kDroppedSamples, dropped);
  return readFifo(record, samples.inputCount, samples.inputs);
}

int32_t runStepByStep(DeviceRecord* record, const RunProgram& program,
                      const SmallRunSamples& samples, std::int32_t startFlags,
                      std::int32_t externalTrigger) {
  int32_t status = initializeAcquisition(record);
  if (status != KORAX_SUCCESS) return status;
  if (samples.outputCount > 0) {
    status = writeFifo(record, samples.outputCount, samples.outputs);
    if (status != KORAX_SUCCESS) return status;
  }
  // A run that does not start ends by the time-out of the wait.
  setupAcquisition(record, {false, false, true}, program, {startFlags, externalTrigger, 1});
  status = awaitSamples(record, targetPosition(samples), program.interval);
  const int32_t result = status == KORAX_SUCCESS ? readRunInput(record, samples) : status;
  stopAndInitialize(record, true, true);  // whatever the run gave; its own status is not acted on
  return result;
}

// At most fifoSize - 1 samples wait to be read, so a target at fifoSize or beyond is never reached
// (a FIFO of unknown size, 0, is left to the run).
bool targetUnreachable(const DeviceRecord* record, const SmallRunSamples& samples) {
  return record->fifoSize > 0 && targetPosition(samples) >= record->fifoSize;
}

// Refused before anything is sent: a buffer missing for a count above 0 gives 28 (entries,
// outputs) or 14 (inputs), as the sequence load and the FIFO transfers answer it; a block too long
// for the FIFO to reach its target gives 14 too, a read length the FIFO cannot serve.
int32_t checkArguments(const DeviceRecord* record, const RunProgram& program,
                       const SmallRunSamples& samples) {
  if (entriesMissing(program) || (samples.outputCount > 0 && samples.outputs == nullptr))
    return KORAX_ERROR_WRITE_LENGTH;
  if (samples.inputCount > 0 && samples.inputs == nullptr) return KORAX_ERROR_READ_LENGTH;
  if (targetUnreachable(record, samples)) return KORAX_ERROR_READ_LENGTH;
  return KORAX_SUCCESS;
}

int32_t smallRun(DeviceRecord* record, const RunProgram& program, const SmallRunSamples& samples,
                 std::int32_t startFlags, std::int32_t externalTrigger) {
  const int32_t status = checkArguments(record, program, samples);
  if (status != KORAX_SUCCESS) return status;
  return fitsSmallRunRequest(record, program, samples)
             ? runInOneRequest(record, program, samples, startFlags, externalTrigger)
             : runStepByStep(record, program, samples, startFlags, externalTrigger);
}

}  // namespace
}  // namespace korax

using namespace korax;

extern "C" KORAX_API int32_t KORAX_SmallRun(DeviceRecord* record, int32_t sequenceLength,
                                            const int32_t* entries, int32_t interval,
                                            int32_t samplingMode, int32_t outputCount,
                                            const uint16_t* outputSamples, int32_t inputCount,
                                            uint16_t* inputSamples, int32_t startFlags,
                                            int32_t externalTrigger) {
  return deviceCall(record, [&] {
    return smallRun(record, {sequenceLength, entries, interval, samplingMode},
                    {outputCount, outputSamples, inputCount, inputSamples}, startFlags,
                    externalTrigger);
  });
}
