// The device's command words and how they are composed from the record. Every place that builds
// one of these words uses the functions here, so that the flags the record carries (ready light,
// input modes, sampling mode) reach the device the same way from every operation.
#pragma once

#include <cstdint>

#include "transport/device_record.h"

namespace korax {

// Select words: what the next data-port transfers reach.
inline constexpr std::uint16_t kSelectFifoRead = 0x1000;
inline constexpr std::uint16_t kSelectPositionLow = 0x1001;
inline constexpr std::uint16_t kSelectStatus = 0x1002;
inline constexpr std::uint16_t kSelectFifoWrite = 0x1003;
inline constexpr std::uint16_t kAfterClippingRead = 0x1006;

// Set-up group (0x2000).
inline constexpr std::uint16_t kRunControlBase = 0x2000;
inline constexpr std::uint16_t kInputModeControlBits = 0x000C;
inline constexpr std::uint16_t kConfigurationBase = 0x2010;
inline constexpr std::uint16_t kConfigurationReadyLight = 0x0001;
inline constexpr std::uint16_t kConfigurationInputMode = 0x0002;
inline constexpr std::uint16_t kConfigurationSamplingMode = 0x0008;
inline constexpr std::uint16_t kTriggerModeBase = 0x2020;
inline constexpr std::uint16_t kBankBase = 0x2030;
inline constexpr std::uint16_t kDataLatchBase = 0x2040;
inline constexpr std::uint16_t kSequenceLengthBase = 0x2080;
inline constexpr std::uint16_t kSequenceStore = 0x20B0;
inline constexpr std::uint16_t kRangeBase = 0x20C0;

// Start-mode group (0x4000).
inline constexpr std::uint16_t kAcquisitionReset = 0x4000;
inline constexpr std::uint16_t kAcquisitionResetRelease = 0x4003;
inline constexpr std::uint16_t kStartModeBase = 0x4001;
inline constexpr std::uint16_t kStartOutputEnable = 0x0002;
inline constexpr std::uint16_t kStartInternalTrigger = 0x0004;

// Run codes of runControlWord.
inline constexpr std::uint16_t kRunCodeStop = 0;
inline constexpr std::uint16_t kRunCodeRun = 1;
inline constexpr std::uint16_t kRunCodeRunAlternative = 2;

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

inline std::uint16_t startModeWord(std::int32_t externalTrigger, std::int32_t outputEnable) {
  std::uint16_t word = kStartModeBase;
  if (outputEnable != 0) word |= kStartOutputEnable;
  if (externalTrigger == 0) word |= kStartInternalTrigger;
  return word;
}

}  // namespace korax
