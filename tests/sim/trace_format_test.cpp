// The virtual device's wire trace and the recording driver's are one format.
#include <gtest/gtest.h>

#include <functional>

#include "sim/device_host.h"
#include "sim/recording_driver.h"
#include "platform/tracing_endpoint.h"

namespace korax::sim::testing {
namespace {

// The same operations on any provider of PCI and USB endpoints.
void drive(platform::EndpointProvider& provider) {
  std::uint32_t error = 0;
  {
    // The inner scope destroys the PciHost before the USB open, so whatever that traces falls at
    // the same point in both runs.
    PciHost pci(provider.open("\\\\.\\KORAX", error));
    pci.command(0x1002);
    pci.read(4, 3);
    const std::uint16_t shutdown[] = {0x2000, 0x4000, 0x1000, 0x8000};
    pci.write(0, shutdown);
    pci.endpoint().control(kPciReserve, nullptr, 0, nullptr, 0);
  }
  UsbHost usb(provider.open("\\\\.\\KORAXU0", error));
  usb.in(197, 0x060C, 0, 8);
  usb.out(233, 0);
  const std::uint16_t words[3] = {0x2011, 0x2000, 0x1003};
  // The length is in bytes: three 16-bit words make 6.
  usb.bulkWrite(1, words, 6);
  usb.singleByte(0xA0, 0xE600, 1);
  usb.download(0, {1, 2, 3});
  usb.singleByte(0xA0, 0xE600, 0);
}

TEST(TraceFormat, IsTheSameForTheVirtualDeviceAndTheRecordingDriver) {
  auto recordingTrace = std::make_shared<platform::Trace>();
  auto recording = std::make_shared<RecordingDriver>();
  platform::TracingProvider traced(recording, recording, recordingTrace);
  drive(traced);

  auto clock = std::make_shared<platform::VirtualClock>();
  auto shared = std::make_shared<platform::Trace>();
  VirtualDeviceOptions pci;
  // Both devices write to this one trace, which keeps their lines in the order drive() causes
  // them. It is set before the options are copied for the second device, so the copy carries it
  // too.
  pci.trace = shared;
  VirtualDeviceOptions dravik = pci;
  dravik.kind = DeviceKind::kDravik;
  dravik.usbFirmwareVersion = 0x50000;
  VirtualDevice card(pci, clock);
  VirtualDevice usb(dravik, clock);
  // drive() takes a single provider, but each virtual device serves its own name. This one asks
  // the card first and turns to the USB device only when the card returns no endpoint, so opening
  // KORAXU0 first leaves a refusal from the card.
  struct Both final : platform::EndpointProvider {
    VirtualDevice& a;
    VirtualDevice& b;
    Both(VirtualDevice& x, VirtualDevice& y) : a(x), b(y) {}
    std::unique_ptr<platform::Endpoint> open(std::string_view name, std::uint32_t& error) override {
      auto endpoint = a.provider()->open(name, error);
      return endpoint ? std::move(endpoint) : b.provider()->open(name, error);
    }
  } both(card, usb);
  drive(both);

  // The virtual device also traces the names the other device refused; keep the opened ones.
  std::vector<std::string> opened;
  for (const std::string& line : shared->lines())
    if (line.find("-> fail 2") == std::string::npos) opened.push_back(line);
  // Compares the text, number and order of the lines.
  EXPECT_EQ(opened, recordingTrace->lines());
  // Equal lists could still share a wrong beginning, so the first line is also pinned to a
  // literal.
  EXPECT_EQ(opened.front(), "open \\\\.\\KORAX");
}

}  // namespace
}  // namespace korax::sim::testing
