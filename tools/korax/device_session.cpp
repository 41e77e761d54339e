#include "tools/korax/device_session.h"

#include <cinttypes>
#include <cstdio>

#include "tools/korax/commands.h"
#include "tools/korax/virtual_device.h"

namespace korax::cli {

DeviceSession::DeviceSession(bool virtualDevice)
    : storage_(static_cast<std::size_t>(KORAX_GetStructureSize())),
      choiceFailure_(useVirtualDevice(virtualDevice)) {}

DeviceSession::~DeviceSession() {
  if (needsClose_) KORAX_Close(record());
}

int32_t DeviceSession::open(int32_t selector) {
  needsClose_ = true;
  status_ = KORAX_Open(record(), selector);
  return status_;
}

int DeviceSession::openOrFail(int32_t selector) {
  if (choiceFailure_ != 0) return choiceFailure_;
  if (open(selector) != KORAX_SUCCESS) return fail("open: " + statusText(status_));
  return 0;
}

void DeviceSession::printDevice() {
  int32_t isUsb = 0, number = 0;
  KORAX_GetDeviceInfo(record(), &isUsb, &number);
  std::printf("device\t%s %" PRId32 "\n", isUsb == 1 ? "Dravik" : "PCI card", number);
}

int32_t DeviceSession::close() {
  needsClose_ = false;
  return KORAX_Close(record());
}

}  // namespace korax::cli
