// The set-up registers that stay until changed: input ranges, trigger mode, digital input mode, the
// register bank and the DAC shift.
#include "acquisition/acquisition_setup.h"
#include "acquisition/command_words.h"
#include "api/c_boundary.h"
#include "transport/register_transport.h"

namespace korax {

// Each range word carries the codes of two neighbouring inputs, so four words cover all eight.
inline constexpr int kRangePairs = 4;

// The array must hold eight entries, since no length is passed to check it against.
int32_t setRange(DeviceRecord* record, const int32_t* ranges) {
  if (ranges == nullptr) return KORAX_ERROR_WRITE_LENGTH;
  for (int pair = 0; pair < kRangePairs; ++pair) {
    // Pair 1, for example, takes ranges[2] and ranges[3]. If its word fails, the word for pair 0
    // has already gone out and pairs 2 and 3 are not sent.
    const int32_t status =
        writeCommandWhenReady(record, rangeWord(pair, ranges[2 * pair], ranges[2 * pair + 1]));
    if (status != KORAX_SUCCESS) return status;
  }
  return KORAX_SUCCESS;
}

int32_t setExternalTriggerMode(DeviceRecord* record, int32_t first, int32_t second) {
  return writeCommandWhenReady(record, triggerModeWord(first, second));
}

int32_t setDigitalInputMode(DeviceRecord* record, int32_t inputModeConfig,
                            int32_t inputModeControl) {
  // Both flags are stored first because the two words below are built from the record. They stay
  // stored when a word fails, and every later configuration, run or stop word carries them.
  record->inputModeConfig = inputModeConfig;
  record->inputModeControl = inputModeControl;
  // If this word fails, the stop word is not sent, so this call does not stop a running
  // acquisition.
  const int32_t status = writeCommandWhenReady(record, configurationWord(*record));
  if (status != KORAX_SUCCESS) return status;
  // The control flag travels in the run control word; sending it with the stop code delivers it
  // without starting a run.
  return writeCommandWhenReady(record, stopWord(*record));
}

// The record does not keep the bank, so no other operation can look up which one is selected.
int32_t setBank(DeviceRecord* record, int32_t bank) {
  return writeCommandWhenReady(record, bankWord(bank));
}

// When the shift word fails, the device stays in bank 1.
int32_t setDacShift(DeviceRecord* record, int32_t shift) {
  // The shift word has to go out while bank 1 is selected, so a failed bank word ends the
  // operation before it.
  int32_t status = setBank(record, 1);
  if (status == KORAX_SUCCESS) status = writeCommandWhenReady(record, dacShiftWord(shift));
  // Ends in bank 0 whatever bank was selected before the call; a caller working in another bank
  // must select it again.
  if (status == KORAX_SUCCESS) status = setBank(record, 0);
  return status;
}

}  // namespace korax

using namespace korax;

extern "C" KORAX_API int32_t KORAX_SetRange(DeviceRecord* record, const int32_t* ranges) {
  return deviceCall(record, [&] { return setRange(record, ranges); });
}

extern "C" KORAX_API int32_t KORAX_SetExternalTriggerMode(DeviceRecord* record, int32_t first,
                                                          int32_t second) {
  return deviceCall(record, [&] { return setExternalTriggerMode(record, first, second); });
}

extern "C" KORAX_API int32_t KORAX_SetDigitalInputMode(DeviceRecord* record,
                                                       int32_t inputModeConfig,
                                                       int32_t inputModeControl) {
  return deviceCall(record,
                    [&] { return setDigitalInputMode(record, inputModeConfig, inputModeControl); });
}

extern "C" KORAX_API int32_t KORAX_SetBank(DeviceRecord* record, int32_t bank) {
  return deviceCall(record, [&] { return setBank(record, bank); });
}

extern "C" KORAX_API int32_t KORAX_SetDACShift(DeviceRecord* record, int32_t shift) {
  return deviceCall(record, [&] { return setDacShift(record, shift); });
}
