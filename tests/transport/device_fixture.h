// A device record opened on the recording driver, for tests that read the wire trace.
#pragma once

#include <cstdint>
#include <vector>

#include "api/device_record.h"
#include "common/little_endian.h"
#include "korax.h"
#include "support/hosted_fixture.h"

namespace korax::testing {

class DeviceFixture : public HostedFixture {
 protected:
  DeviceRecord* record() { return reinterpret_cast<DeviceRecord*>(storage_.data()); }

  // Installs the platform as configured and opens the device.
  int32_t open(int32_t selector) {
    install();
    return KORAX_Open(record(), selector);
  }

  // The Dravik's answer to the information request: block count and firmware version.
  void dravikReports(std::uint8_t blockCount, std::uint32_t firmware, std::uint32_t serial = 0) {
    driver().usbInfo = {0x5A, blockCount, static_cast<std::uint8_t>(firmware & 0xFF),
                        static_cast<std::uint8_t>(firmware >> 16)};
    storeLittleEndian32(driver().usbInfo.data() + 4, serial);
  }

  // Opens a Dravik with the given block count and firmware and clears the trace of the open.
  void openDravik(std::uint8_t blockCount, std::uint32_t firmware) {
    dravikReports(blockCount, firmware);
    ASSERT_EQ(open(KORAX_SELECTOR_DRAVIK(0)), KORAX_SUCCESS);
    clearTrace();
  }

  void openPci(std::uint32_t platformId = platform::kPlatformNt) {
    config().platformId = platformId;
    ASSERT_EQ(open(KORAX_SELECTOR_PCI(0)), KORAX_SUCCESS);
    clearTrace();
  }

  std::uint64_t elapsedMicroseconds(std::uint64_t since) {
    return clock().nowMicroseconds() - since;
  }

 private:
  std::vector<std::uint8_t> storage_ = std::vector<std::uint8_t>(16500, 0xCD);
};

}  // namespace korax::testing
