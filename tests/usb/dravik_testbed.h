// Draviks on an emulated USB bus: umockdev's test bed serves their device nodes, and every usbfs
// request that libusb makes on them (URBs, interface claims) goes to a virtual Dravik.
//
// A control URB becomes the USB driver's vendor request (or, for the FX2 loader's request 0xA0, its
// single-byte request at CPUCS or a download), a bulk URB a bulk transfer on the pipe whose
// endpoint it names; the virtual device answers through its own driver endpoint, so its wire trace
// and faults apply. URBs complete at once. A claim held by another open file of the node gives
// EBUSY, as usbfs does, and an unplugged device fails every request with ENODEV.
//
// The program must run with umockdev's preload library (umockdev-wrapper); runUnderUmockdev()
// starts the program again that way when it is not.
#pragma once

#include <umockdev.h>

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/endpoint.h"
#include "sim/virtual_device.h"

struct usbdevfs_urb;  // linux/usbdevice_fs.h

namespace korax::testing {

// Runs the program again under umockdev-wrapper when it is not under umockdev's preload library;
// returns only when it is.
void runUnderUmockdev(int argc, char** argv);

class DravikTestbed {
 public:
  struct Plugged {
    sim::VirtualDeviceOptions options;
    int port = 1;               // on bus 1
    std::uint16_t product = 0;  // 0: the firmware's own id, else this one (0x8613: no firmware)
  };

  DravikTestbed();
  ~DravikTestbed();
  DravikTestbed(const DravikTestbed&) = delete;
  DravikTestbed& operator=(const DravikTestbed&) = delete;

  // Plugs in a Dravik; its index for the calls below.
  std::size_t plug(const Plugged& plugged);
  // Pulls the cable: every request fails from now on and the device leaves the bus.
  void unplug(std::size_t index);
  sim::VirtualDevice& device(std::size_t index) { return *devices_[index]->device; }

 private:
  struct Device {
    std::unique_ptr<sim::VirtualDevice> device;
    std::unique_ptr<platform::Endpoint> driver;
    std::string node;
    std::string syspath;
    bool gone = false;
    UMockdevIoctlClient* holder = nullptr;  // the open file that claimed interface 0
  };

  static gboolean onIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer self);
  void handle(Device& device, UMockdevIoctlClient* client);
  int submit(Device& device, UMockdevIoctlClient* client, UMockdevIoctlData* urbData);
  std::optional<platform::DriverResult> transfer(Device& device, UMockdevIoctlClient* client,
                                                 const ::usbdevfs_urb& urb, std::uint8_t* bytes);
  int claim(Device& device, UMockdevIoctlClient* client, bool release);
  Device* deviceAt(const char* node);

  UMockdevTestbed* testbed_;
  UMockdevIoctlBase* handler_;
  std::mutex mutex_;
  std::vector<std::unique_ptr<Device>> devices_;
  std::map<UMockdevIoctlClient*, std::deque<UMockdevIoctlData*>> completed_;
};

}  // namespace korax::testing
