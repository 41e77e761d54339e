// The device's command words and the pure rules that compose them; composing a word from an opened
// device's record (its ready light, input modes, sampling mode) is acquisition/command_words.h.
// Also the words that leave the device stopped, and the bits of a sequence instruction.
#pragma once

#include <array>
#include <cstdint>

#include "protocol/board_words.h"

namespace korax {

// Select words: what the next data-port transfers reach.
inline constexpr std::uint16_t kSelectFifoRead = 0x1000;
inline constexpr std::uint16_t kSelectPositionLow = 0x1001;
inline constexpr std::uint16_t kSelectStatusWord = 0x1002;  // puts the status word on the data port
inline constexpr std::uint16_t kSelectFifoWrite = 0x1003;
inline constexpr std::uint16_t kAfterClippingRead = 0x1006;

// Set-up group (0x2000).
inline constexpr std::uint16_t kRunControlBase = 0x2000;
inline constexpr std::uint16_t kInputModeControlBits = 0x000C;
inline constexpr std::uint16_t kConfigurationBase = 0x2010;
inline constexpr std::uint16_t kConfigurationReadyLight = 0x0001;
inline constexpr std::uint16_t kConfigurationInputMode = 0x0002;
inline constexpr std::uint16_t kConfigurationSamplingMode = 0x0008;
// The configuration word with every flag clear; it also turns the ready light off.
inline constexpr std::uint16_t kConfigurationAllClear = kConfigurationBase;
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

// Run codes of the run-control word.
inline constexpr std::uint16_t kRunCodeStop = 0;
inline constexpr std::uint16_t kRunCodeRun = 1;
inline constexpr std::uint16_t kRunCodeRunAlternative = 2;

// The four command words that leave the device stopped and idle: the run-control word with run
// code 0 (stop), the acquisition reset, the FIFO read select and the board's idle word. Closing
// sends them; initialization sends them before it reloads the logic.
inline constexpr std::array<std::uint16_t, 4> kShutdownWords = {
    kRunControlBase | kRunCodeStop, kAcquisitionReset, kSelectFifoRead, kBoardIdle};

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

constexpr std::uint16_t startModeWord(std::int32_t externalTrigger, std::int32_t outputEnable) {
  std::uint16_t word = kStartModeBase;
  if (outputEnable != 0) word |= kStartOutputEnable;
  if (externalTrigger == 0) word |= kStartInternalTrigger;
  return word;
}

// The bits of a sequence instruction word, which the sequencer carries out once per step.
namespace instruction {
inline constexpr std::uint16_t kInputChannel = 0x0007;   // analog input sampled by the step
inline constexpr std::uint16_t kOutputChannel = 0x0300;  // DAC the step's output sample goes to
inline constexpr int kOutputChannelShift = 8;
inline constexpr std::uint16_t kSampleInput = 0x0800;   // store the analog input (else digital)
inline constexpr std::uint16_t kUpdateOutput = 0x1000;  // take the output sample to the DAC
inline constexpr std::uint16_t kLoopBack = 0x2000;      // the input sees the step's DAC
}  // namespace instruction

}  // namespace korax
