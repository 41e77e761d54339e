// The PCI driver endpoints, the direct ports, device names and the reserve operation.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "common/little_endian.h"
#include "platform/hosted_platform.h"
#include "sim/device_host.h"

namespace korax::sim::testing {
namespace {

using platform::DriverResult;

class PciDriver : public VirtualDeviceTest {};

// The accepted ports do not follow from alignment: 10 is accepted though it is no multiple of
// four, and 12 is refused though it is one. The -4 case covers a negative port.
TEST_F(PciDriver, SelectsTheRegisterPortsAndRefusesOthers) {
  PciHost host(open("\\\\.\\KORAX"));
  for (std::int32_t port : {0, 4, 8, 10}) EXPECT_TRUE(host.select(port).ok) << port;
  for (std::int32_t port : {1, 2, 6, 12, -4}) {
    const DriverResult result = host.select(port);
    EXPECT_FALSE(result.ok) << port;
    EXPECT_EQ(result.error, platform::kErrorInvalidParameter);
  }
}

TEST_F(PciDriver, StartsWithTheCommandPortSelected) {
  PciHost host(open("\\\\.\\KORAX"));
  const std::uint16_t word = 0x1002;
  ASSERT_TRUE(host.endpoint().write(&word, 2).ok);  // no select: port 0
  EXPECT_EQ(host.read(4, 1)[0], 0xFFFF);            // no logic yet: the bus reads high
}

TEST_F(PciDriver, ReadsTheCardRomThroughPorts8And10) {
  VirtualDeviceOptions options;
  options.serialNumber = 0x00012345;
  create(options);
  PciHost host(open("\\\\.\\KORAX"));
  std::uint32_t serial = 0;
  // Each turn writes a ROM address to port 8 and then reads the byte there from port 10. The ports
  // move 16-bit words, hence the mask to the low byte. The serial number lies lowest byte first:
  // 0x45, then 0x23 << 8 makes 0x2345, then 0x01 << 16 makes 0x12345, and the fourth byte adds
  // zero.
  for (std::uint16_t i = 0; i < 4; ++i) {
    host.write(8, std::span(&i, 1));
    serial |= std::uint32_t(host.read(10, 1)[0] & 0xFF) << (8 * i);
  }
  EXPECT_EQ(serial, 0x00012345u);
}

TEST_F(PciDriver, AnswersVersionConfigurationAndMemory) {
  PciHost host(open("\\\\.\\KORAX"));
  std::array<std::uint8_t, 168> version{};
  DriverResult r = host.endpoint().control(kPciVersion, nullptr, 0, version.data(), 168);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.bytes, 168u);
  EXPECT_STRNE(reinterpret_cast<const char*>(&version[8]), "");

  std::array<std::uint8_t, 64> header{};
  r = host.endpoint().control(kPciConfigRead, nullptr, 0, header.data(), 64);
  EXPECT_EQ(r.bytes, 64u);
  EXPECT_EQ(loadLittleEndian16(header.data()), PciCardRom::kVendorId);
  // The copy differs from the header just read in two bytes, one read-only and one writable, so a
  // single 64-byte write shows both outcomes: it succeeds as a whole, and the read-only byte keeps
  // its value.
  auto changed = header;
  changed[0] = 0xEE;   // vendor identifier: read-only
  changed[60] = 0x0B;  // interrupt line: writable
  r = host.endpoint().control(kPciConfigWrite, changed.data(), 64, nullptr, 0);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.bytes, 0u);
  host.endpoint().control(kPciConfigRead, nullptr, 0, header.data(), 64);
  EXPECT_EQ(header[0], PciCardRom::kVendorId & 0xFF);
  EXPECT_EQ(header[60], 0x0B);

  // The request itself succeeds for all three sizes; a refused allocation shows as address 0.
  // Starting from 0xDEAD proves that the zero for sizes 0 and -1 was stored by the driver.
  for (auto [size, expectNone] :
       {std::pair{4096, false}, std::pair{0, true}, std::pair{-1, true}}) {
    std::uint32_t address = 0xDEAD;
    r = host.endpoint().control(kPciAllocate, &size, 4, &address, 4);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(address == 0, expectNone) << size;
  }
  EXPECT_TRUE(host.endpoint().control(kPciFree, nullptr, 0, nullptr, 0).ok);
  EXPECT_FALSE(host.endpoint().control(0x80002FF0, nullptr, 0, nullptr, 0).ok);
}

TEST_F(PciDriver, ReserveIsBusyWhileAnotherHolderHasTheDevice) {
  auto first = open("\\\\.\\KORAX");
  auto second = open("\\\\.\\KORAX");
  auto reserve = [](platform::Endpoint& e) {
    return e.control(kPciReserve, nullptr, 0, nullptr, 0);
  };
  DriverResult r = reserve(*first);
  EXPECT_TRUE(r.ok);
  // The count is 1 although no output buffer was given, so here it is a result of the operation
  // and not a number of bytes copied.
  EXPECT_EQ(r.bytes, 1u);
  EXPECT_TRUE(reserve(*first).ok);  // the holder may reserve again
  r = reserve(*second);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, platform::kErrorBusy);
  first->control(kPciRelease, nullptr, 0, nullptr, 0);
  EXPECT_TRUE(reserve(*second).ok);
  second.reset();  // closing the handle ends its hold
  EXPECT_TRUE(reserve(*first).ok);
  first->control(kPciRelease, nullptr, 0, nullptr, 0);
  // Both endpoints have given up their hold by now, so the busy answer can only come from this
  // setting.
  device().setHeldByAnotherClient(true);
  EXPECT_EQ(reserve(*first).error, platform::kErrorBusy);
}

TEST_F(PciDriver, TheVxdMovesWordsByDeviceControlOnly) {
  VirtualDeviceOptions options;
  options.pciDriver = PciDriverForm::kVxd;
  create(options);
  auto vxd = open("\\\\.\\KORAX.VXD");
  const std::uint16_t select = 0x1002;
  EXPECT_FALSE(vxd->write(&select, 2).ok);
  EXPECT_TRUE(vxd->control(kPciWriteWords, &select, 2, nullptr, 0).ok);
  const std::int32_t data = 4;
  vxd->control(kPciSelectPort, &data, 4, nullptr, 0);
  // Starting from zeros and checking the last of the three words shows that the data reached the
  // end of the 6 bytes.
  std::uint16_t words[3] = {};
  const DriverResult r = vxd->control(kPciReadWords, nullptr, 0, words, 6);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.bytes, 6u);
  EXPECT_EQ(words[2], 0xFFFF);
}

struct Names {
  DeviceKind kind;
  int number;
  PciDriverForm form;
  std::vector<std::string> names;
};

class DeviceNames : public VirtualDeviceTest, public ::testing::WithParamInterface<Names> {};

TEST_P(DeviceNames, AreTheDriverNamesOfTheKindAndNumber) {
  VirtualDeviceOptions options;
  options.kind = GetParam().kind;
  options.deviceNumber = GetParam().number;
  options.pciDriver = GetParam().form;
  create(options);
  EXPECT_EQ(device().deviceNames(), GetParam().names);
  for (const std::string& name : GetParam().names) EXPECT_NE(open(name), nullptr);
  std::uint32_t error = 0;
  // None of the rows has device number 9, so this name must fail in each of them. Asking the
  // provider directly gives access to the error code.
  EXPECT_EQ(device().provider()->open("\\\\.\\KORAXD9", error), nullptr);
  EXPECT_EQ(error, platform::kErrorFileNotFound);
}

// The name of PCI card 0 depends on the driver form, while cards 2 and 3 get the same pattern, D
// and the number, in either form. The Dravik row expects two names for one device.
INSTANTIATE_TEST_SUITE_P(
    KindsAndNumbers, DeviceNames,
    ::testing::Values(
        Names{DeviceKind::kPciCard, 0, PciDriverForm::kNt, {"\\\\.\\KORAX"}},
        Names{DeviceKind::kPciCard, 2, PciDriverForm::kNt, {"\\\\.\\KORAXD2"}},
        Names{DeviceKind::kPciCard, 0, PciDriverForm::kVxd, {"\\\\.\\KORAX.VXD"}},
        Names{DeviceKind::kPciCard, 3, PciDriverForm::kVxd, {"\\\\.\\KORAXD3"}},
        Names{DeviceKind::kDravik, 0, PciDriverForm::kNt, {"\\\\.\\KORAXU0", "\\\\.\\EZUSB-0"}}));

// Two cards side by side on one hosted platform, and the first card's direct ports.
TEST(SeveralDevices, AnswerTheirOwnNamesAndPorts) {
  auto clock = std::make_shared<platform::VirtualClock>();
  VirtualDeviceOptions first;
  VirtualDeviceOptions second;
  second.deviceNumber = 1;
  second.serialNumber = 77;
  second.ioBase = 0x300;
  VirtualDevice a(first, clock);
  VirtualDevice b(second, clock);
  // The byte is planted in the second card alone, so reading 0x42 back also tells which card
  // answered.
  b.programRom().contents()[5] = 0x42;
  platform::HostedConfig config;
  config.clock = clock;
  a.attach(config);
  b.attach(config);
  platform::HostedPlatform hosted(config);
  const platform::Handle ha =
      hosted.createFile("\\\\.\\KORAX", platform::OpenMode::kDriverUnbuffered);
  const platform::Handle hb =
      hosted.createFile("\\\\.\\KORAXD1", platform::OpenMode::kDriverUnbuffered);
  EXPECT_NE(ha, platform::kInvalidHandle);
  EXPECT_NE(hb, platform::kInvalidHandle);
  hosted.closeHandle(ha);
  hosted.closeHandle(hb);
  // The ROM byte read of the second card through its ports at 0x300.
  const std::uint16_t words[] = {0x8000, 0x8002};
  // Two command words go to the base port, then the ROM address to base + 4, and the byte comes
  // back from that same port. No handle is involved: both were closed above.
  hosted.portWriteWords(0x300, words, 2);
  const std::uint16_t address = 5;
  hosted.portWriteWords(0x304, &address, 1);
  std::uint16_t byte = 0;
  hosted.portReadWords(0x304, &byte, 1);
  EXPECT_EQ(byte & 0xFF, 0x42);
  std::uint16_t nothing = 0;
  hosted.portReadWords(0x3E0 + 12, &nothing, 1);
  EXPECT_EQ(nothing, 0xFFFF);
  // The read at 0x3EC came later, so this last line also shows that it left no entry with the
  // second card.
  EXPECT_EQ(b.trace().lines().back(), "port-read 0x304: 1 word");
}

}  // namespace
}  // namespace korax::sim::testing
