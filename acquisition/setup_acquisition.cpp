// Stop and reset in one call, and the combined set-up: stop, reset, sequence, interval and start,
// on newer Dravik firmware in one request.
#include "acquisition/acquisition_setup.h"
#include "acquisition/command_words.h"
#include "acquisition/run_control.h"
#include "acquisition/setup_packets.h"
#include "api/c_boundary.h"
#include "protocol/usb_requests.h"
#include "transport/register_transport.h"

namespace korax {
namespace {

// The size is judged by the caller's sequence length, even when the cache will make sending the
// entries unnecessary. 27 entries give 8 + 54 = 62 bytes and fit; 28 give 64 and take the
// step-by-step form.
bool fitsSetupRequest(const DeviceRecord* record, const RunProgram& program) {
  return setupPacketLength(program.sequenceLength) < kControlDataLimit &&
         record->usbFirmwareVersion >= kFirmwareSetupRequests;
}

// Request 230: the flags say what the firmware does of the packet, in its own order (stop, reset,
// configuration, sequence, interval, start); the record is brought up to date before it is sent.
int32_t setupInOneRequest(DeviceRecord* record, const SetupSteps& steps, const RunProgram& program,
                          const StartArguments& start) {
  // Comes first because the number of entries to send decides below whether the interval must go
  // again, and is packed into the request's value as well.
  const PacketContent content = takeModeAndSequence(record, program);
  std::uint16_t flags = steps.stop ? kOperationStop : 0;
  // A FIFO already marked as reset is not reset again; the flag stays out and the record keeps its
  // counts.
  if (steps.initialize && record->fifoIsReset == 0) {
    flags |= kOperationReset;
    markAcquisitionReset(record);
  }
  // Compared before takeInterval overwrites the cached value. With 100 cached and 100 asked, the
  // interval is left out, unless entries are sent: 5 new entries make it wanted again, because
  // they overwrite the device's interval register.
  const bool intervalChanged = program.interval != record->samplingInterval;
  flags |= takeInterval(record, program.interval, intervalChanged || content.sentEntries > 0,
                        content.sentEntries);
  // Must follow the reset step, which sets fifoIsReset to 1. A set-up that both resets and starts
  // has to end with 0, or the next one would leave out its reset.
  if (steps.start) {
    flags |= kOperationStart;
    record->fifoIsReset = 0;
  }
  // The words are filled in whatever the flags say; a word whose step is not flagged still takes
  // its place, so the layout stays fixed.
  const PacketWords words{static_cast<std::uint16_t>(program.interval), content.configuration,
                          startModeWord(start.externalTrigger, start.outputEnable),
                          runWord(*record, start.startFlags)};
  ControlPacket packet =
      setupPacket(words, {program.entries, content.sentEntries, program.sequenceLength});
  return sendOperationRequest(record, kRequestSetup, flags, content.sentEntries, packet);
}

// Runs the same steps as separate calls, each only after the one before succeeded. The sequence
// goes before the interval because setSequence clears the cached interval. A sequence length or
// interval of 0 or less skips its step, and the sampling mode travels only with the interval step.
int32_t setupStepByStep(DeviceRecord* record, const SetupSteps& steps, const RunProgram& program,
                        const StartArguments& start) {
  int32_t status = KORAX_SUCCESS;
  if (steps.stop) status = stopAcquisition(record);
  if (status == KORAX_SUCCESS && steps.initialize) status = initializeAcquisition(record);
  if (status == KORAX_SUCCESS && program.sequenceLength > 0)
    status = setSequence(record, program.sequenceLength, program.entries);
  if (status == KORAX_SUCCESS && program.interval > 0)
    status = setSamplingInterval(record, program.interval, program.samplingMode);
  if (status == KORAX_SUCCESS && steps.start) status = startAcquisition(record, start);
  return status;
}

}  // namespace

// Only the pair of stop and reset has a combined request. A single step, or older firmware, takes
// the separate calls, where a failed stop prevents the reset; with neither step asked for, nothing
// is sent and the result is success.
int32_t stopAndInitialize(DeviceRecord* record, bool stop, bool initialize) {
  if (stop && initialize && record->usbFirmwareVersion >= kFirmwareSetupRequests) {
    markAcquisitionReset(record);
    setVendorRequest(record, kRequestStopAndReset, Direction::kIn);
    setVendorValue(record, stopWord(*record));
    return sendAcknowledgedRequest(record);
  }
  if (stop) {
    const int32_t status = stopAcquisition(record);
    if (status != KORAX_SUCCESS) return status;
  }
  return initialize ? initializeAcquisition(record) : KORAX_SUCCESS;
}

int32_t setupAcquisition(DeviceRecord* record, const SetupSteps& steps, const RunProgram& program,
                         const StartArguments& start) {
  // Checked ahead of the choice of form, so a refused program leaves the record and the device as
  // they were.
  if (entriesMissing(program)) return KORAX_ERROR_WRITE_LENGTH;
  return fitsSetupRequest(record, program) ? setupInOneRequest(record, steps, program, start)
                                           : setupStepByStep(record, steps, program, start);
}

}  // namespace korax

using namespace korax;

extern "C" KORAX_API int32_t KORAX_StopAndInitialize(DeviceRecord* record, int32_t stop,
                                                     int32_t initialize) {
  return deviceCall(record, [&] { return stopAndInitialize(record, stop != 0, initialize != 0); });
}

extern "C" KORAX_API int32_t KORAX_SetupAcquisition(DeviceRecord* record, int32_t stop,
                                                    int32_t initialize, int32_t sequenceLength,
                                                    const int32_t* entries, int32_t interval,
                                                    int32_t samplingMode, int32_t start,
                                                    int32_t startFlags, int32_t externalTrigger,
                                                    int32_t outputEnable, int32_t /*reserved*/) {
  return deviceCall(record, [&] {
    // The braces fill the structures by position: `start` is the third step although it comes much
    // later in the parameter list. Any nonzero argument switches its step on.
    return setupAcquisition(record, {stop != 0, initialize != 0, start != 0},
                            {sequenceLength, entries, interval, samplingMode},
                            {startFlags, externalTrigger, outputEnable});
  });
}
