// The driver services end to end, against the virtual device's drivers.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>

#include "common/little_endian.h"
#include "korax.h"
#include "protocol/driver_codes.h"
#include "sim/dravik_firmware.h"
#include "sim/faults.h"
#include "sim/pci_card_rom.h"
#include "support/virtual_device_fixture.h"

namespace korax::testing {
namespace {

using sim::DeviceKind;
using Block = std::array<std::uint8_t, 64>;

// Runs each service against both device kinds, so a test body may branch on dravik() only where
// the two drivers really answer differently.
class ServicesOnTheDevice : public VirtualDeviceFixture,
                            public ::testing::WithParamInterface<DeviceKind> {
 protected:
  // The virtual device is attached before the open, so a test body starts with an opened record
  // and a driver that keeps state between calls.
  void SetUp() override {
    sim::VirtualDeviceOptions options;
    options.kind = GetParam();
    options.usbFirmwareVersion = 0x50002;
    attach(options);
    open();
  }
  bool dravik() const { return GetParam() == DeviceKind::kDravik; }
  int32_t reserve() {
    // Starts at -1, a value that is neither free (0) nor busy (1), so a call that leaves the
    // output unwritten cannot pass for an answer.
    int32_t busy = -1;
    EXPECT_EQ(KORAX_Reserve(record(), &busy), KORAX_SUCCESS);
    return busy;
  }
};

// The library's numbers and texts are the same for both kinds, while the driver's record differs
// by kind, which shows that it came from the driver and not from the library's defaults.
TEST_P(ServicesOnTheDevice, VersionsOfLibraryAndDriver) {
  VersionRecord library{};
  VersionRecord driver{};
  ASSERT_EQ(KORAX_GetVersion(record(), &library, &driver), KORAX_SUCCESS);
  EXPECT_EQ(library.major, 6);
  EXPECT_EQ(library.minor, 12);
  EXPECT_STREQ(library.description, "KORAX (PCI and USB) driver for Windows OS");
  EXPECT_STREQ(library.date, "May 10, 2007");
  EXPECT_STREQ(driver.description,
               dravik() ? "KORAX virtual USB driver" : "KORAX virtual PCI driver");
  EXPECT_EQ(driver.major, dravik() ? 1 : 2);
}

// Another holder makes the driver refuse with last error 170: busy, not a failure.
TEST_P(ServicesOnTheDevice, ReserveIsBusyWhileAnotherClientHoldsTheDevice) {
  device().setHeldByAnotherClient(true);
  EXPECT_EQ(reserve(), 1);
  device().setHeldByAnotherClient(false);
  EXPECT_EQ(reserve(), 0);
  EXPECT_EQ(KORAX_Release(record()), KORAX_SUCCESS);
}

// One injected last error with the status and busy flag that KORAX_Reserve must make of it.
struct ReserveFault {
  std::uint32_t error;
  int32_t status;
  int32_t busy;
};

TEST_P(ServicesOnTheDevice, ReserveFaultsByLastError) {
  const std::uint32_t code = dravik() ? kUsbReserve : kPciReserve;
  for (const ReserveFault f :
       {ReserveFault{170, KORAX_SUCCESS, 1}, ReserveFault{31, KORAX_ERROR_RESERVE, 0}}) {
    SCOPED_TRACE(f.error);
    // The fault has to be used up by the one reserve below, because the next pass expects the
    // outcome of its own error: 170 reads as success with busy 1, 31 as KORAX_ERROR_RESERVE with
    // busy 0.
    device().faults().add({sim::OperationKind::kControl, code, std::nullopt, 0, 1, f.error});
    int32_t busy = -1;
    EXPECT_EQ(KORAX_Reserve(record(), &busy), f.status);
    EXPECT_EQ(busy, f.busy);
  }
  device().faults().add(
      {sim::OperationKind::kControl, dravik() ? kUsbRelease : kPciRelease, std::nullopt, 0, 1});
  EXPECT_EQ(KORAX_Release(record()), KORAX_ERROR_RELEASE);
}

TEST_P(ServicesOnTheDevice, DriverMemory) {
  std::uint32_t address = 0;
  EXPECT_EQ(KORAX_AllocateMemory(record(), 4096, &address), KORAX_SUCCESS);
  EXPECT_NE(address, 0u);
  // A size of 0 is reported as out of memory, and the address from the first call is overwritten
  // with 0, so the caller is not left holding a stale one.
  EXPECT_EQ(KORAX_AllocateMemory(record(), 0, &address), KORAX_ERROR_OUT_OF_MEMORY);
  EXPECT_EQ(address, 0u);
  EXPECT_EQ(KORAX_FreeMemory(record()), KORAX_SUCCESS);
}

TEST_P(ServicesOnTheDevice, DriverHandle) {
  void* handle = nullptr;
  EXPECT_EQ(KORAX_GetDriverHandle(record(), &handle), KORAX_SUCCESS);
  EXPECT_EQ(handle, record()->driverHandle);
  // A null output gives an error code instead of a crash.
  EXPECT_EQ(KORAX_GetDriverHandle(record(), nullptr), KORAX_ERROR_OUT_OF_MEMORY);
}

INSTANTIATE_TEST_SUITE_P(Devices, ServicesOnTheDevice,
                         ::testing::Values(DeviceKind::kPciCard, DeviceKind::kDravik),
                         [](const auto& param) {
                           return param.param == DeviceKind::kDravik ? "Dravik" : "PciCard";
                         });

// Opens the device inside each test instead of in SetUp, because the two kinds have different
// configuration blocks and need different checks.
class ConfigurationOnTheDevice : public VirtualDeviceFixture {
 protected:
  void openKind(DeviceKind kind) {
    sim::VirtualDeviceOptions options;
    options.kind = kind;
    options.usbFirmwareVersion = 0x50002;
    options.serialNumber = 10000;
    attach(options);
    open();
  }
};

TEST_F(ConfigurationOnTheDevice, PciCardHeaderReadAndWritten) {
  openKind(DeviceKind::kPciCard);
  Block block{};
  ASSERT_EQ(KORAX_ReadPCIConfig(record(), block.data()), KORAX_SUCCESS);
  EXPECT_EQ(block, device().pciRom()->configurationHeader());
  EXPECT_EQ(loadLittleEndian16(block.data()), sim::PciCardRom::kVendorId);
  // The change is looked up in the card's own ROM and not read back through the library, so it
  // proves that the write arrived at the card.
  block[13] = 0x40;  // latency timer, one of the fields the card lets change
  ASSERT_EQ(KORAX_WritePCIConfig(record(), block.data()), KORAX_SUCCESS);
  EXPECT_EQ(device().pciRom()->configurationHeader()[13], 0x40);
}

// Identifiers, then the four USB information results; every other byte zero.
TEST_F(ConfigurationOnTheDevice, DravikBlockWithItsZeroBytes) {
  openKind(DeviceKind::kDravik);
  Block block;
  // A non-zero fill makes a byte that the read leaves unwritten show up as 0xCD in the comparison
  // with the zeroed expected block.
  block.fill(0xCD);
  ASSERT_EQ(KORAX_ReadPCIConfig(record(), block.data()), KORAX_SUCCESS);
  int32_t info[4] = {};
  ASSERT_EQ(KORAX_GetUSBInfo(record(), &info[0], &info[1], &info[2], &info[3]), KORAX_SUCCESS);
  Block expected{};
  storeLittleEndian16(expected.data(), sim::DravikFirmware::kVendorId);
  storeLittleEndian16(expected.data() + 2, sim::DravikFirmware::kProductId);
  // Each result takes four little-endian bytes, at offsets 16, 20, 24 and 28, so the last one ends
  // at byte 31 and bytes 32 to 63 stay zero.
  for (int i = 0; i < 4; ++i)
    storeLittleEndian32(expected.data() + 16 + 4 * i, static_cast<std::uint32_t>(info[i]));
  EXPECT_EQ(block, expected);
  EXPECT_EQ(info[1], 8);
  EXPECT_EQ(info[2], 0x50002);
  EXPECT_EQ(info[3], 10000);
  EXPECT_EQ(KORAX_WritePCIConfig(record(), block.data()), KORAX_SUCCESS);
}

}  // namespace
}  // namespace korax::testing
