// Nothing lost: an acquisition on the virtual device that moves more than 2^32 samples through the
// FIFO in each direction, so that the host's FIFO counts wrap, read and written in blocks of the
// sizes acquisition programs use. Every input sample read is checked against what the device
// produced at its position, and every output sample against what the DAC took at its position,
// both as the run goes (the device keeps nothing). At the end the host stops reading and the FIFO
// overflows on purpose: the overflow must be reported, not hidden by the wrapped counts.
//
// A long test (minutes in the release build): CTest label "long".
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "api/device_record.h"
#include "korax.h"
#include "sim/virtual_device.h"
#include "support/virtual_device_fixture.h"

namespace korax::testing {
namespace {

constexpr std::uint64_t kTotalSamples = (std::uint64_t{1} << 32) + 3'000'000;
constexpr std::int32_t kInterval = 2;  // µs per sample
constexpr std::int32_t kWriteBlock = 65536;
// Read block sizes, taken in turn: powers of two and odd sizes, a block whose tail is one word
// past a 65,536-byte bulk block, and sizes longer than the Dravik's bulk block.
constexpr std::int32_t kReadBlocks[] = {65536, 40000, 16384, 32769, 4095, 100000, 7, 65535, 1000};

// Every step takes an output sample to a DAC; the inputs are the loop-back of DAC 0, two external
// signals and the digital lines. Five entries, so the sequence slides against the FIFO's wraps.
const std::int32_t kSequence[] = {0x3800, 0x1901, 0x1A07, 0x1300, 0x1806};

// The output sample written as the n-th: not periodic in the FIFO size, so a stale slot shows.
std::uint16_t outputSample(std::uint64_t n) {
  return static_cast<std::uint16_t>((static_cast<std::uint32_t>(n) * 2654435761u) >> 16);
}

struct Device {
  const char* name;
  sim::DeviceKind kind;
  std::uint32_t usbFirmware;
};

// Checks what the device produces against what the host writes and reads, as it goes: the
// device's observer keeps the inputs not yet read (at most a FIFO's worth while nothing
// overflows) and compares each output the DAC takes with the sample the host wrote for it.
class StreamCheck {
 public:
  explicit StreamCheck(std::uint32_t fifoSamples)
      : inputs_(2 * fifoSamples), mask_(2 * fifoSamples - 1) {}

  void produced(std::uint64_t position, std::span<const std::uint16_t> outputs,
                std::span<const std::uint16_t> inputs) {
    for (std::size_t i = 0; i < outputs.size(); ++i) {
      if (outputs[i] != outputSample(position + i)) noteOutputMismatch(position + i);
      inputs_[(position + i) & mask_] = inputs[i];
    }
    produced_ = position + inputs.size();
  }

  void read(std::uint64_t first, std::span<const std::uint16_t> samples) {
    if (first + samples.size() > produced_) {
      if (readTooEarly_ == kNone) readTooEarly_ = first;
      return;
    }
    if (produced_ - first > inputs_.size()) {
      if (overwritten_ == kNone) overwritten_ = first;  // the check's own memory was too short
      return;
    }
    for (std::size_t i = 0; i < samples.size(); ++i) {
      if (samples[i] != inputs_[(first + i) & mask_]) noteInputMismatch(first + i);
    }
  }

  std::uint64_t produced() const { return produced_; }
  std::string failures() const {
    std::string text;
    auto add = [&](const char* what, std::uint64_t count, std::uint64_t first) {
      if (count != 0)
        text += std::string(what) + ": " + std::to_string(count) + " from sample " +
                std::to_string(first) + "; ";
    };
    add("inputs read that differ from the device's", inputMismatches_, firstInputMismatch_);
    add("outputs at the DAC that differ from those written", outputMismatches_,
        firstOutputMismatch_);
    add("reads before the device produced the samples", readTooEarly_ != kNone, readTooEarly_);
    add("reads of samples the check no longer held", overwritten_ != kNone, overwritten_);
    return text;
  }

 private:
  static constexpr std::uint64_t kNone = ~std::uint64_t{0};

  void noteInputMismatch(std::uint64_t at) {
    if (inputMismatches_++ == 0) firstInputMismatch_ = at;
  }
  void noteOutputMismatch(std::uint64_t at) {
    if (outputMismatches_++ == 0) firstOutputMismatch_ = at;
  }

  std::vector<std::uint16_t> inputs_;
  std::uint64_t mask_;
  std::uint64_t produced_ = 0;
  std::uint64_t inputMismatches_ = 0, firstInputMismatch_ = kNone;
  std::uint64_t outputMismatches_ = 0, firstOutputMismatch_ = kNone;
  std::uint64_t readTooEarly_ = kNone, overwritten_ = kNone;
};

class NothingLost : public VirtualDeviceFixture, public ::testing::WithParamInterface<Device> {
 protected:
  void SetUp() override {
    sim::VirtualDeviceOptions options;
    options.kind = GetParam().kind;
    options.usbFirmwareVersion = GetParam().usbFirmware;
    options.keepGroundTruth = false;  // checked as it goes instead
    options.traceEnabled = false;
    attach(options);
    config_.currentDirectory = "/nonexistent/korax-test";  // no firmware file, no marker file
    ASSERT_NO_FATAL_FAILURE(open());
    ASSERT_EQ(KORAX_Initialize(record(), 0), KORAX_SUCCESS);
    fifoSize_ = KORAX_GetFIFOSize(record());
    ASSERT_GT(fifoSize_, 0);
    check_.emplace(static_cast<std::uint32_t>(fifoSize_));
    device().groundTruth().observer = [this](std::uint64_t position,
                                             std::span<const std::uint16_t> outputs,
                                             std::span<const std::uint16_t> inputs) {
      check_->produced(position, outputs, inputs);
    };
  }

  // Writes output samples up to what the FIFO takes, in blocks.
  void fillOutputs() {
    std::int32_t room = 0;
    ASSERT_EQ(KORAX_GetFIFOWriteAvailable(record(), &room), KORAX_SUCCESS);
    while (room > 0) {
      const std::int32_t count = std::min(room, kWriteBlock);
      for (std::int32_t i = 0; i < count; ++i) block_[i] = outputSample(written_ + i);
      ASSERT_EQ(KORAX_WriteFIFO(record(), count, block_.data()), KORAX_SUCCESS);
      written_ += count;
      room -= count;
    }
  }

  // Waits (on the virtual clock, as a program sleeps) until `count` samples can be read, and
  // reads them. Returns the overflow flag seen.
  std::int32_t readBlock(std::int32_t count) {
    std::int32_t available = 0, overflow = 0;
    EXPECT_EQ(KORAX_GetFIFOReadAvailableOverflow(record(), &available, &overflow), KORAX_SUCCESS);
    if (overflow != 0) return overflow;
    if (available < count) {
      clock_->advance(static_cast<std::uint64_t>(count - available) * kInterval);
      EXPECT_EQ(KORAX_GetFIFOReadAvailableOverflow(record(), &available, &overflow), KORAX_SUCCESS);
      if (overflow != 0) return overflow;
      EXPECT_GE(available, count);
    }
    EXPECT_EQ(KORAX_ReadFIFO(record(), count, block_.data()), KORAX_SUCCESS);
    check_->read(read_, std::span(block_.data(), static_cast<std::size_t>(count)));
    read_ += static_cast<std::uint64_t>(count);
    return 0;
  }

  std::int32_t fifoSize_ = 0;
  std::optional<StreamCheck> check_;
  std::vector<std::uint16_t> block_ = std::vector<std::uint16_t>(100000);
  std::uint64_t written_ = 0;
  std::uint64_t read_ = 0;
};

TEST_P(NothingLost, MoreThanTwoToTheThirtyTwoSamplesEachWayAndThenAReportedOverflow) {
  const auto length = static_cast<std::int32_t>(std::size(kSequence));
  ASSERT_EQ(KORAX_SetSequence(record(), length, kSequence), KORAX_SUCCESS);
  ASSERT_EQ(KORAX_SetSamplingInterval(record(), kInterval, 0), KORAX_SUCCESS);
  ASSERT_EQ(KORAX_InitializeAcquisition(record()), KORAX_SUCCESS);
  fillOutputs();
  ASSERT_EQ(KORAX_Start(record(), 0, 0, 1, 0), KORAX_SUCCESS);

  std::size_t turn = 0;
  while (read_ < kTotalSamples) {
    const std::int32_t count = kReadBlocks[turn++ % std::size(kReadBlocks)];
    ASSERT_EQ(readBlock(count), 0) << "overflow after " << read_ << " samples read";
    fillOutputs();
    if (::testing::Test::HasFailure()) break;
  }
  EXPECT_EQ(check_->failures(), "");
  EXPECT_GT(written_, std::uint64_t{1} << 32);
  // The host's counts have wrapped and still agree with the samples moved, modulo 2^32.
  EXPECT_EQ(static_cast<std::uint32_t>(record()->fifoReadCount), static_cast<std::uint32_t>(read_));
  EXPECT_EQ(static_cast<std::uint32_t>(record()->fifoWriteCount),
            static_cast<std::uint32_t>(written_));

  // The host stops reading: once the unread samples fill the FIFO, the next query says so.
  clock_->advance(static_cast<std::uint64_t>(fifoSize_) * kInterval);
  std::int32_t available = 0, overflow = 0;
  EXPECT_EQ(KORAX_GetFIFOReadAvailableOverflow(record(), &available, &overflow), KORAX_SUCCESS);
  EXPECT_EQ(overflow, 1);
  EXPECT_EQ(KORAX_GetFIFOOverflow(record(), &overflow), KORAX_SUCCESS);
  EXPECT_EQ(overflow, 1);
  EXPECT_EQ(KORAX_GetStatusOverflow(), KORAX_ERROR_FIFO_OVERFLOW);
  EXPECT_EQ(device().groundTruth().overflowPosition,
            read_ + static_cast<std::uint64_t>(fifoSize_) - 1);
  EXPECT_EQ(KORAX_StopAndInitialize(record(), 1, 1), KORAX_SUCCESS);
}

INSTANTIATE_TEST_SUITE_P(Devices, NothingLost,
                         ::testing::Values(Device{"PciCardNtDriver", sim::DeviceKind::kPciCard, 0},
                                           Device{"DravikFirmware6", sim::DeviceKind::kDravik,
                                                  0x60000}),
                         [](const auto& device) { return std::string(device.param.name); });

}  // namespace
}  // namespace korax::testing
