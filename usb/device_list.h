// The Draviks on the USB buses, in a stable order: device n of a driver name is the n-th of them.
#pragma once

#include <libusb.h>

#include <string>
#include <vector>

#include "usb/usb_ids.h"

namespace korax::usb {

// A device list that unreferences its devices when it goes.
class DeviceList {
 public:
  DeviceList(libusb_context* context, const std::vector<UsbId>& ids);
  ~DeviceList();
  DeviceList(const DeviceList&) = delete;
  DeviceList& operator=(const DeviceList&) = delete;

  // The matching devices by bus number, then port path (the ports from the root hub down), then
  // address; empty when libusb could not list them (error() holds why).
  const std::vector<libusb_device*>& devices() const { return devices_; }
  int error() const { return error_; }

 private:
  std::vector<libusb_device*> devices_;
  int error_ = 0;
};

// "bus 1 port 2.3, 04b4:4b58": where a device is plugged and what it says it is.
std::string describeDevice(libusb_device* device);

}  // namespace korax::usb
