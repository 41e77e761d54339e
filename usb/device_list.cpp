/*
 * Picks the devices with wanted ids out of libusb's list and sorts them by where they are plugged
 * in. The constructor takes a reference on each match, which the destructor gives back, so the
 * pointers hold as long as the list does. placeOf supplies both the sort key and the text of
 * describeDevice.
 */
#include "usb/device_list.h"

#include <algorithm>
#include <cstdio>
#include <tuple>
#include <utility>

namespace korax::usb {
namespace {

struct Place {
  int bus;
  std::vector<std::uint8_t> ports;
  int address;
  // The tuple refers to this Place's own members, so it must not outlive it.
  auto key() const { return std::tie(bus, ports, address); }
};

Place placeOf(libusb_device* device) {
  std::uint8_t ports[8];
  const int count = libusb_get_port_numbers(device, ports, sizeof ports);
  // A negative count is a libusb error and is treated as an empty port path.
  return {libusb_get_bus_number(device),
          std::vector<std::uint8_t>(ports, ports + std::max(count, 0)),
          libusb_get_device_address(device)};
}

bool matches(libusb_device* device, const std::vector<UsbId>& ids) {
  libusb_device_descriptor descriptor{};
  // A device whose descriptor cannot be read counts as no match instead of failing the whole list.
  if (libusb_get_device_descriptor(device, &descriptor) != 0) return false;
  return std::find(ids.begin(), ids.end(), UsbId{descriptor.idVendor, descriptor.idProduct}) !=
         ids.end();
}

}  // namespace

DeviceList::DeviceList(libusb_context* context, const std::vector<UsbId>& ids) {
  libusb_device** all = nullptr;
  const ssize_t count = libusb_get_device_list(context, &all);
  if (count < 0) {
    error_ = static_cast<int>(count);
    return;
  }
  std::vector<std::pair<Place, libusb_device*>> found;  // each place asked for once
  // The reference must be taken before the list is freed below, which drops the list's own
  // reference on every device.
  for (ssize_t i = 0; i < count; ++i)
    if (matches(all[i], ids)) found.emplace_back(placeOf(all[i]), libusb_ref_device(all[i]));
  libusb_free_device_list(all, 1);
  // Port paths compare number by number, so 2 comes before 2.3, and 2.3 before 10.
  std::stable_sort(found.begin(), found.end(),
                   [](const auto& a, const auto& b) { return a.first.key() < b.first.key(); });
  for (const auto& [place, device] : found) devices_.push_back(device);
}

DeviceList::~DeviceList() {
  for (libusb_device* device : devices_) libusb_unref_device(device);
}

std::string describeDevice(libusb_device* device) {
  const Place place = placeOf(device);
  std::string text = "bus " + std::to_string(place.bus) + " port ";
  for (std::size_t i = 0; i < place.ports.size(); ++i) {
    if (i > 0) text += '.';
    text += std::to_string(place.ports[i]);
  }
  if (place.ports.empty()) text += "-";
  libusb_device_descriptor descriptor{};
  if (libusb_get_device_descriptor(device, &descriptor) == 0) {
    // The text takes 11 characters and a terminator, which fits in 16.
    char ids[16];
    std::snprintf(ids, sizeof ids, ", %04x:%04x", descriptor.idVendor, descriptor.idProduct);
    text += ids;
  }
  return text;
}

}  // namespace korax::usb
