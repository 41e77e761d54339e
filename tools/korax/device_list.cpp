/*
 * Tries a fixed list of selectors, one short-lived session after another, and keeps a description
 * of each distinct device that opens. A session ends with its turn of the loop, so the search
 * itself holds one device open at a time. Devices are told apart by the type and number they
 * report once open, not by the selector that reached them.
 */
#include "tools/korax/device_list.h"

#include <algorithm>

#include "bringup/rom_byte.h"
#include "korax.h"
#include "tools/korax/device_session.h"

namespace korax::cli {
namespace {

constexpr int32_t kNumbersPerDriver = 10;

// What the open device tells without being changed: the USB interface's answers, the FIFO size
// bit of the device ROM (a plain read, as before any logic is loaded) and the serial number.
FoundDevice describe(DeviceSession& session, int32_t selector) {
  FoundDevice device;
  device.selector = selector;
  device.type = session.type();
  device.number = session.number();
  // Only a Dravik is asked for firmware. Here and below, a query that fails leaves its field empty
  // and the device stays in the list.
  if (int32_t version = 0; device.type == 1 && KORAX_GetUSBInfo(session.record(), nullptr, nullptr,
                                                                &version, nullptr) == KORAX_SUCCESS)
    device.firmware = version;
  if (int32_t size = 0; readFifoSize(session.record(), &size) == KORAX_SUCCESS)
    device.fifoSize = size;
  if (uint32_t serial = 0; session.serialNumber(serial) == KORAX_SUCCESS) device.serial = serial;
  return device;
}

bool sameDevice(const FoundDevice& a, const FoundDevice& b) {
  return a.type == b.type && a.number == b.number;
}

}  // namespace

std::vector<int32_t> selectorsToTry() {
  std::vector<int32_t> selectors;
  for (int32_t number = 0; number < kNumbersPerDriver; ++number)
    selectors.push_back(KORAX_SELECTOR_PCI(number));
  for (int32_t number = 0; number < kNumbersPerDriver; ++number)
    selectors.push_back(KORAX_SELECTOR_DRAVIK(number));
  return selectors;
}

std::vector<FoundDevice> findDevices() {
  std::vector<FoundDevice> found;
  for (const int32_t selector : selectorsToTry()) {
    DeviceSession session;
    if (session.open(selector) != KORAX_SUCCESS) continue;
    FoundDevice device = describe(session, selector);
    const auto seen = [&device](const FoundDevice& other) { return sameDevice(device, other); };
    // The first selector to reach a device is the one kept: a Dravik that already answered at a
    // PCI selector is not added again at its own, so the order of selectorsToTry decides which
    // selector is shown.
    if (std::none_of(found.begin(), found.end(), seen)) found.push_back(device);
  }
  return found;
}

std::string deviceNames(const std::vector<FoundDevice>& devices) {
  std::string names;
  for (const FoundDevice& device : devices)
    names += (names.empty() ? "" : ", ") + deviceName(device.type, device.number);
  return names.empty() ? "none" : names;
}

}  // namespace korax::cli
