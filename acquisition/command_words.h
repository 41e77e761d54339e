// The device's command words and how they are composed from the record. Every place that builds
// one of these words uses the functions here, so that the flags the record carries (ready light,
// input modes, sampling mode) reach the device the same way from every operation.
#pragma once

#include <cstdint>

#include "transport/device_record.h"
#include "transport/register_transport.h"

namespace korax {

// Select words: what the next data-port transfers reach.
inline constexpr std::uint16_t kSelectFifoRead = 0x1000;
inline constexpr std::uint16_t kSelectPositionLow = 0x1001;
inline constexpr std::uint16_t kSelectStatus = kSelectStatusWord;  // the transport's, one value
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
inline constexpr std::uint16_t kTriggerFirstFlag = 0x0008;
inline constexpr std::uint16_t kTriggerSecondFlag = 0x0004;
inline constexpr std::uint16_t kBankBase = 0x2030;
inline constexpr std::uint16_t kDacShiftBase = 0x2000;  // in bank 1, shift in bits 0-1
inline constexpr std::uint16_t kDataLatchBase = 0x2040;
inline constexpr std::uint16_t kSequenceLengthBase = 0x2080;
inline constexpr std::uint16_t kSequenceStore = 0x20B0;
inline constexpr std::uint16_t kRangeBase = 0x20C0;
inline constexpr int kLatchNibbles = 4;           // data latch: 16 bits
inline constexpr int kSequenceLengthNibbles = 3;  // sequence length: 12 bits

// Start-mode group (0x4000).
inline constexpr std::uint16_t kAcquisitionReset = 0x4000;
inline constexpr std::uint16_t kAcquisitionResetRelease = 0x4003;
inline constexpr std::uint16_t kStartModeBase = 0x4001;
inline constexpr std::uint16_t kStartOutputEnable = 0x0002;
inline constexpr std::uint16_t kStartInternalTrigger = 0x0004;

// Auxiliary output group (0x8000): one word per bit, least significant first, then the latch.
inline constexpr std::uint16_t kAuxiliaryBitZero = 0x8001;
inline constexpr std::uint16_t kAuxiliaryBitOne = 0x8003;
inline constexpr std::uint16_t kAuxiliaryLatch = 0x8005;

// Run codes of runControlWord.
inline constexpr std::uint16_t kRunCodeStop = 0;
inline constexpr std::uint16_t kRunCodeRun = 1;
inline constexpr std::uint16_t kRunCodeRunAlternative = 2;

// Word k of a value carried nibble by nibble (data latch, sequence length): nibble k of the value
// (k = 0 the lowest) in the group of 16 words at base + 16k.
constexpr std::uint16_t nibbleWord(std::uint16_t base, int k, std::uint32_t value) {
  return static_cast<std::uint16_t>(base + 16 * k + ((value >> (4 * k)) & 0xF));
}

// The range word of inputs 2p and 2p+1: the odd input's code in bits 2-3, the even input's in bits
// 0-1. Each code is cut to its two bits, so that a code out of range cannot reach another word of
// the set-up group (a code of -4 would otherwise make the sequence store word 0x20B0).
constexpr std::uint16_t rangeWord(int pair, std::int32_t evenCode, std::int32_t oddCode) {
  return static_cast<std::uint16_t>(kRangeBase + 16 * pair + 4 * (oddCode & 3) + (evenCode & 3));
}

constexpr std::uint16_t triggerModeWord(std::int32_t first, std::int32_t second) {
  std::uint16_t word = kTriggerModeBase;
  if (first != 0) word |= kTriggerFirstFlag;
  if (second != 0) word |= kTriggerSecondFlag;
  return word;
}

constexpr std::uint16_t bankWord(std::int32_t bank) {
  return static_cast<std::uint16_t>(kBankBase + (bank & 1));
}

constexpr std::uint16_t dacShiftWord(std::int32_t shift) {
  return static_cast<std::uint16_t>(kDacShiftBase + (shift & 3));
}

constexpr std::uint16_t auxiliaryBitWord(std::uint32_t value, int bit) {
  return ((value >> bit) & 1) != 0 ? kAuxiliaryBitOne : kAuxiliaryBitZero;
}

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
