// The virtual device with its acquisition logic running, opened by the library, and the record as
// initialization leaves it: the FIFO size known, the ready light on, the sampling mode still to be
// sent, and from firmware 5.0 the FIFO write select written once (the FIFO write then sends none of
// its own). The logic is configured straight through the board: these tests are about running
// acquisitions, not about the download.
#pragma once

#include <span>
#include <string>

#include "acquisition/command_words.h"
#include "bringup/logic_images.h"
#include "protocol/usb_requests.h"
#include "sim/device_host.h"
#include "support/virtual_device_fixture.h"

namespace korax::testing {

class RunningAcquisition : public VirtualDeviceFixture {
 protected:
  void bringUp(sim::DeviceKind kind, std::uint32_t firmware, std::uint32_t fifoSamples) {
    sim::VirtualDeviceOptions options;
    options.kind = kind;
    options.usbFirmwareVersion = firmware;
    options.fifoSamples = fifoSamples;
    attach(options);
    sim::testing::configureInterface(
        device().board(),
        fifoSamples == 0x40000 ? std::span(interfaceImage256K) : std::span(interfaceImage1M),
        *clock_);
    open();
    record()->fifoSize = static_cast<std::int32_t>(fifoSamples);
    record()->readyLight = 1;
    record()->samplingMode = -1;
    if (record()->usbFirmwareVersion >= kFirmwareFifoSelectOnce) {
      ASSERT_EQ(KORAX_SingleWriteROM34(record(), record()->commandPort, kSelectFifoWrite),
                KORAX_SUCCESS);
    }
  }
  platform::VirtualClock& clock() { return *clock_; }
};

// A device of a table of cases, brought up before each test.
struct DeviceCase {
  const char* name;
  sim::DeviceKind kind;
  std::uint32_t firmware;  // the Dravik's
  std::uint32_t fifoSamples;
};

class RunningAcquisitionTest : public RunningAcquisition,
                               public ::testing::WithParamInterface<DeviceCase> {
 protected:
  void SetUp() override { bringUp(GetParam().kind, GetParam().firmware, GetParam().fifoSamples); }
};

inline constexpr auto deviceCaseName = [](const auto& param) {
  return std::string(param.param.name);
};

}  // namespace korax::testing
