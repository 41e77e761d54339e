// Faults switched on in the virtual device.
#include <gtest/gtest.h>

#include "bringup/logic_images.h"
#include "sim/device_host.h"

namespace korax::sim::testing {
namespace {

// Switches faults on in the virtual device and checks what a host then sees through its driver
// handle. Rules added to device().faults() pick out single operations or acknowledgements by kind,
// code or request, let some pass and then hit a set number. Plain fields there change the device
// itself and stay in force until changed. Tests of the kDravik device call create() before they
// open the host or touch the faults, so that both belong to the new device.
class DeviceFaults : public VirtualDeviceTest {};

TEST_F(DeviceFaults, FailDriverOperationsByCount) {
  PciHost host(open("\\\\.\\KORAX"));
  // The last three values are skip 2, count 1 and error 1117: reads one and two pass, the third
  // fails, and the fourth passes because the count is used up.
  device().faults().add({OperationKind::kRead, std::nullopt, std::nullopt, 2, 1, 1117});
  std::uint16_t word;
  std::vector<bool> ok;
  std::uint32_t error = 0;
  for (int i = 0; i < 4; ++i) {
    const auto r = host.endpoint().read(&word, 2);
    ok.push_back(r.ok);
    if (!r.ok) error = r.error;
  }
  EXPECT_EQ(ok, (std::vector<bool>{true, true, false, true}));
  EXPECT_EQ(error, 1117u);
}

TEST_F(DeviceFaults, FailDriverOperationsByCodeAndByVendorRequest) {
  VirtualDeviceOptions options;
  options.kind = DeviceKind::kDravik;
  create(options);
  UsbHost host(open("\\\\.\\KORAXU0"));
  DriverFault fault;
  fault.request = 210;
  // The rule outlasts its first hit, so both requests 210 come back empty. Request 197 does not
  // match it and still returns its 8 bytes.
  fault.count = DriverFault::kForever;
  device().faults().add(fault);
  EXPECT_TRUE(host.in(210, 0, 0, 1).empty());
  EXPECT_TRUE(host.in(210, 0, 0, 1).empty());
  EXPECT_EQ(host.in(197, 0x060C, 0, 8).size(), 8u);
  // With skip and count left at their defaults the rule hits just the first match: one reserve
  // call reports busy, the next succeeds.
  DriverFault reserve;
  reserve.code = kUsbReserve;
  reserve.error = platform::kErrorBusy;
  device().faults().add(reserve);
  EXPECT_EQ(host.endpoint().control(kUsbReserve, nullptr, 0, nullptr, 0).error,
            platform::kErrorBusy);
  EXPECT_TRUE(host.endpoint().control(kUsbReserve, nullptr, 0, nullptr, 0).ok);
}

TEST_F(DeviceFaults, FailTheOpen) {
  device().faults().add({OperationKind::kOpen, std::nullopt, std::nullopt, 0, 1, 5});
  std::uint32_t error = 0;
  // Goes to the provider directly because the test needs the error code. The rule is then spent,
  // so the second open succeeds.
  EXPECT_EQ(device().provider()->open("\\\\.\\KORAX", error), nullptr);
  EXPECT_EQ(error, 5u);
  EXPECT_NE(open("\\\\.\\KORAX"), nullptr);
}

TEST_F(DeviceFaults, ReadyThatNeverComes) {
  VirtualDeviceOptions options;
  options.kind = DeviceKind::kDravik;
  create(options);
  configureInterface(device().board(), interfaceImage1M, *clock_);
  UsbHost host(open("\\\\.\\KORAXU0"));
  device().faults().readyNeverComes = true;
  // One simulated second with the logic configured still leaves ready at 0, both on the board and
  // in the answer to request 210.
  sleep(1'000'000);
  EXPECT_EQ(device().board().statusWord() & kStatusReady, 0);
  EXPECT_EQ(host.in(210, 0, 0, 1), std::vector<std::uint8_t>{0});
}

TEST_F(DeviceFaults, AWrongSignatureForOneLogic) {
  PciHost host(open("\\\\.\\KORAX"));
  // The override is keyed by design: the loader still reports 60, and only the 1M logic reports
  // 12.
  device().faults().signatures[LogicDesign::kInterface1M] = 12;
  configureInterface(device().board(), loaderImage, *clock_);
  sleep(10);
  EXPECT_EQ(host.signature(), 60);
  configureInterface(device().board(), interfaceImage1M, *clock_);
  sleep(10);
  EXPECT_EQ(host.signature(), 12);
}

TEST_F(DeviceFaults, ACardRomThatKeepsToggling) {
  PciHost host(open("\\\\.\\KORAX"));
  device().pciRom()->chip().setStuckBusy(true);
  const std::uint16_t address = 0;
  host.write(8, std::span(&address, 1));
  const auto reads = host.read(10, 2);
  // Bit 6 must differ between two successive reads, the sign of a chip that is still busy.
  EXPECT_NE(reads[0] & 0x40, reads[1] & 0x40);
}

TEST_F(DeviceFaults, AnAcknowledgementOtherThanOne) {
  VirtualDeviceOptions options;
  options.kind = DeviceKind::kDravik;
  create(options);
  UsbHost host(open("\\\\.\\KORAXU0"));
  device().faults().usbAcknowledgement = 2;
  for (std::uint8_t code : {210, 212, 214, 229})
    EXPECT_EQ(host.in(code, 0x2000, 0, 1), std::vector<std::uint8_t>{2}) << int(code);
}

TEST_F(DeviceFaults, CutTheCountOfOneOperation) {
  PciHost host(open("\\\\.\\KORAX"));
  DriverFault fault{OperationKind::kRead, std::nullopt, std::nullopt, 1, 1};
  // The second read still transfers, but reports 4 of its 8 bytes.
  fault.effect = FaultEffect::kShortCount;
  device().faults().add(fault);
  std::uint16_t words[4];
  std::vector<std::uint32_t> counts;
  for (int i = 0; i < 3; ++i) counts.push_back(host.endpoint().read(words, 8).bytes);
  EXPECT_EQ(counts, (std::vector<std::uint32_t>{8, 4, 8}));
  EXPECT_EQ(device().faults().operationsSeen(), 4u);  // the open and the three reads
}

TEST_F(DeviceFaults, AnAcknowledgementOtherThanOneOnOneRequest) {
  VirtualDeviceOptions options;
  options.kind = DeviceKind::kDravik;
  create(options);
  UsbHost host(open("\\\\.\\KORAXU0"));
  DriverFault fault;
  fault.effect = FaultEffect::kAcknowledgement;
  fault.acknowledgement = 0;
  // One acknowledgement passes, then one is hit: 212 gives 1, 229 gives 0, and the last 212 gives
  // 1 again.
  fault.skip = 1;
  device().faults().add(fault);
  // Request 197 answers no acknowledgement and is not counted; the second acknowledged one is hit.
  EXPECT_EQ(host.in(197, 0x060C, 0, 8).size(), 8u);
  std::vector<std::uint8_t> bytes;
  for (std::uint8_t code : {212, 229, 212}) bytes.push_back(host.in(code, 0x2000, 0, 1).at(0));
  EXPECT_EQ(bytes, (std::vector<std::uint8_t>{1, 0, 1}));
  EXPECT_EQ(device().faults().acknowledgementsSeen(), 3u);
}

}  // namespace
}  // namespace korax::sim::testing
