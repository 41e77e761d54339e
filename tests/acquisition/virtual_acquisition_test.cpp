// A small acquisition by hand on the virtual device, through every transport: sequence, interval,
// reset, output samples into the FIFO, start, the caller's loop of availability and reads with
// more output samples written between them, stop;
// every input sample read equals the device's ground truth, every output sample reached the DAC.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "acquisition/command_words.h"
#include "api/device_record.h"
#include "bringup/logic_download.h"
#include "bringup/logic_images.h"
#include "bringup/rom_byte.h"
#include "korax.h"
#include "platform/hosted_platform.h"
#include "protocol/usb_requests.h"
#include "sim/virtual_device.h"
#include "support/virtual_device_fixture.h"
#include "transport/register_transport.h"

namespace korax::testing {
namespace {

using sim::DeviceKind;

struct PathCase {
  const char* name;
  DeviceKind kind;
  std::uint32_t platformId;
  std::uint32_t firmware;  // the Dravik's
  std::uint32_t fifoSamples;
};

// One virtual device on a virtual clock, opened by the library and brought to the acquisition
// logic with the library's own download (what initialization does, without its self-test).
class VirtualAcquisition : public VirtualDeviceFixture,
                           public ::testing::WithParamInterface<PathCase> {
 protected:
  void SetUp() override {
    const PathCase& c = GetParam();
    sim::VirtualDeviceOptions options;
    options.kind = c.kind;
    options.usbFirmwareVersion = c.firmware;
    options.fifoSamples = c.fifoSamples;
    if (c.platformId == platform::kPlatformWindows9x) options.pciDriver = sim::PciDriverForm::kVxd;
    options.traceEnabled = false;
    attach(options);
    open(c.platformId);
    bringUp();
  }

  void bringUp() {
    std::int32_t size = 0;
    ASSERT_EQ(probeFifoSize(record(), &size), KORAX_SUCCESS);
    ASSERT_EQ(loadCommandImage(record(), loaderImage), KORAX_SUCCESS);
    ASSERT_EQ(loadDataImage(record(), isolatedImageStandard), KORAX_SUCCESS);
    ASSERT_EQ(loadCommandImage(record(),
                               size == kFifoSamples256K ? interfaceImage256K : interfaceImage1M),
              KORAX_SUCCESS);
    record()->fifoSize = size;
    // From firmware 5.0 the FIFO transfers write no select word: the write select goes once.
    if (record()->usbFirmwareVersion >= kFirmwareFifoSelectOnce) {
      ASSERT_EQ(writeRegister(record(), record()->commandPort, kSelectFifoWrite), KORAX_SUCCESS);
    }
    const std::int32_t ranges[8] = {};
    ASSERT_EQ(KORAX_SetRange(record(), ranges), KORAX_SUCCESS);
  }

  // The start words, as a start does them: outputs on, no external trigger, run code 1.
  void start() {
    ASSERT_EQ(KORAX_SingleWriteROM34(record(), record()->commandPort, startModeWord(0, 1)),
              KORAX_SUCCESS);
    ASSERT_EQ(waitReady(record()), KORAX_SUCCESS);
    ASSERT_EQ(KORAX_SingleWriteROM34(record(), record()->commandPort, runWord(*record(), 0)),
              KORAX_SUCCESS);
  }

  // The caller's loop: ask, read at most that much, let time pass when nothing is there.
  std::vector<std::uint16_t> readSamples(std::size_t count, std::int32_t block) {
    std::vector<std::uint16_t> samples(count);
    std::size_t done = 0;
    for (int polls = 0; done < count && polls < 100000; ++polls) {
      std::int32_t available = -1;
      std::int32_t overflow = -1;
      EXPECT_EQ(KORAX_GetFIFOReadAvailableOverflow(record(), &available, &overflow), KORAX_SUCCESS);
      EXPECT_EQ(overflow, 0);
      const auto take = std::min<std::size_t>(
          {static_cast<std::size_t>(available), count - done, static_cast<std::size_t>(block)});
      if (take == 0) {
        clock_->advance(200);
        continue;
      }
      EXPECT_EQ(KORAX_ReadFIFO(record(), static_cast<std::int32_t>(take), samples.data() + done),
                KORAX_SUCCESS);
      done += take;
    }
    EXPECT_EQ(done, count);
    return samples;
  }
};

TEST_P(VirtualAcquisition, ReadsTheSamplesTheDeviceAcquired) {
  // Input 0 with DAC 0, input 1 with DAC 1, and input 2 looped back from DAC 0.
  const std::int32_t sequence[] = {0x1800, 0x1901, 0x3802};
  constexpr std::size_t kSamples = 3000;
  std::vector<std::uint16_t> outputs(kSamples);
  for (std::size_t i = 0; i < kSamples; ++i) outputs[i] = static_cast<std::uint16_t>(i * 7 + 3);

  ASSERT_EQ(KORAX_SetSequence(record(), 3, sequence), KORAX_SUCCESS);
  ASSERT_EQ(KORAX_SetSamplingInterval(record(), 20, 0), KORAX_SUCCESS);
  ASSERT_EQ(KORAX_InitializeAcquisition(record()), KORAX_SUCCESS);
  std::int32_t writable = -1;
  ASSERT_EQ(KORAX_GetFIFOWriteAvailable(record(), &writable), KORAX_SUCCESS);
  ASSERT_EQ(writable, KORAX_GetFIFOSize(record()) - 1);
  // Half the outputs before the start, the rest once reading has begun, as a streaming program
  // does: each write must select the FIFO again after the reads.
  constexpr std::size_t kFirstHalf = kSamples / 2;
  ASSERT_EQ(KORAX_WriteFIFO(record(), static_cast<std::int32_t>(kFirstHalf), outputs.data()),
            KORAX_SUCCESS);
  start();
  std::vector<std::uint16_t> inputs = readSamples(700, 700);
  ASSERT_EQ(KORAX_WriteFIFO(record(), static_cast<std::int32_t>(kSamples - kFirstHalf),
                            outputs.data() + kFirstHalf),
            KORAX_SUCCESS);
  const std::vector<std::uint16_t> rest = readSamples(kSamples - 700, 700);
  inputs.insert(inputs.end(), rest.begin(), rest.end());
  ASSERT_EQ(KORAX_Stop(record()), KORAX_SUCCESS);

  const sim::GroundTruth& truth = device().groundTruth();
  ASSERT_GE(truth.inputs.size(), kSamples);
  EXPECT_TRUE(std::equal(inputs.begin(), inputs.end(), truth.inputs.begin()));
  EXPECT_TRUE(std::equal(outputs.begin(), outputs.end(), truth.outputs.begin()));
  EXPECT_EQ(truth.overReads, 0u);
  EXPECT_NE(inputs[0], inputs[1]) << "the inputs are not one repeated word";
  EXPECT_EQ(record()->fifoReadCount, static_cast<std::int32_t>(kSamples));
  EXPECT_EQ(record()->fifoWriteCount, static_cast<std::int32_t>(kSamples));
  std::int32_t clipping = -1;
  EXPECT_EQ(KORAX_IsClipping(record(), &clipping), KORAX_SUCCESS);
  EXPECT_EQ(clipping, 0);
}

// A run nobody reads overtakes the unread samples: the position read and the flag report it.
TEST_P(VirtualAcquisition, ReportsAnOverflow) {
  const std::int32_t sequence[] = {0x0800};
  ASSERT_EQ(KORAX_SetSequence(record(), 1, sequence), KORAX_SUCCESS);
  ASSERT_EQ(KORAX_SetSamplingInterval(record(), 1, 0), KORAX_SUCCESS);
  ASSERT_EQ(KORAX_InitializeAcquisition(record()), KORAX_SUCCESS);
  start();
  std::int32_t available = -1;
  std::int32_t overflow = -1;
  ASSERT_EQ(KORAX_GetFIFOReadAvailableOverflow(record(), &available, &overflow), KORAX_SUCCESS);
  EXPECT_EQ(overflow, 0);
  clock_->advance(std::uint64_t{GetParam().fifoSamples} + 1000);
  ASSERT_EQ(KORAX_GetFIFOReadAvailableOverflow(record(), &available, &overflow), KORAX_SUCCESS);
  EXPECT_EQ(overflow, 1);
  ASSERT_EQ(KORAX_GetFIFOOverflow(record(), &overflow), KORAX_SUCCESS);
  EXPECT_EQ(overflow, 1);
  ASSERT_EQ(KORAX_Stop(record()), KORAX_SUCCESS);
}

constexpr std::uint32_t k1M = 0x100000;
constexpr std::uint32_t k256K = 0x40000;

INSTANTIATE_TEST_SUITE_P(
    Transports, VirtualAcquisition,
    ::testing::Values(
        PathCase{"PciNt1M", DeviceKind::kPciCard, platform::kPlatformNt, 0, k1M},
        PathCase{"PciNt256K", DeviceKind::kPciCard, platform::kPlatformNt, 0, k256K},
        PathCase{"PciVxd256K", DeviceKind::kPciCard, platform::kPlatformWindows9x, 0, k256K},
        PathCase{"PciDirectPorts1M", DeviceKind::kPciCard, platform::kPlatformWin32s, 0, k1M},
        PathCase{"Dravik2_0", DeviceKind::kDravik, platform::kPlatformNt, 0x20000, k256K},
        PathCase{"Dravik2_2", DeviceKind::kDravik, platform::kPlatformNt, 0x20002, k1M},
        PathCase{"Dravik4_0", DeviceKind::kDravik, platform::kPlatformNt, 0x40000, k1M},
        PathCase{"Dravik5_0", DeviceKind::kDravik, platform::kPlatformNt, 0x50000, k256K},
        PathCase{"Dravik5_3", DeviceKind::kDravik, platform::kPlatformNt, 0x50003, k1M},
        PathCase{"Dravik5_6", DeviceKind::kDravik, platform::kPlatformNt, 0x50006, k1M},
        PathCase{"Dravik6_0", DeviceKind::kDravik, platform::kPlatformNt, 0x60000, k256K},
        PathCase{"Dravik7_0", DeviceKind::kDravik, platform::kPlatformNt, 0x70000, k1M}),
    [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace korax::testing
