// The command words composed from the record (the words themselves are protocol/command_words.h).
// Every place that builds one of these words uses the functions here, so that the flags the record
// carries (ready light, input modes, sampling mode) reach the device the same way from every
// operation.
#pragma once

#include <cstdint>

#include "api/device_record.h"
#include "protocol/command_words.h"

namespace korax {

inline std::uint16_t configurationWord(const DeviceRecord& record) {
  std::uint16_t word = kConfigurationBase;
  if (record.readyLight != 0) word |= kConfigurationReadyLight;
  if (record.inputModeConfig != 0) word |= kConfigurationInputMode;
  if (record.samplingMode != 0) word |= kConfigurationSamplingMode;
  return word;
}

inline std::uint16_t runControlWord(const DeviceRecord& record, std::uint16_t runCode) {
  std::uint16_t word = kRunControlBase | runCode;
  if (record.inputModeControl != 0) word |= kInputModeControlBits;
  return word;
}

inline std::uint16_t stopWord(const DeviceRecord& record) {
  return runControlWord(record, kRunCodeStop);
}

// The run word of a start: run code 2 when bit 0 of the start flags is set, else 1.
inline std::uint16_t runWord(const DeviceRecord& record, std::int32_t startFlags) {
  return runControlWord(record, (startFlags & 1) != 0 ? kRunCodeRunAlternative : kRunCodeRun);
}

}  // namespace korax
