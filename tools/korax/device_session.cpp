/*
 * Ties one library record to a scope: the constructor allocates it, an open fills it, and the
 * destructor closes it unless close has done so already. openOrFail adds the checks a command
 * needs and turns a failure into two messages, the cause and where to look next. Type and number
 * are asked of the library at each call, so they describe a device only after an open that
 * succeeded.
 */
#include "tools/korax/device_session.h"

#include <cinttypes>
#include <cstdio>

#include "tools/korax/commands.h"
#include "tools/korax/device_list.h"
#include "tools/korax/doctor_environment.h"
#include "tools/korax/driver_choice.h"
#include "transport/open_device.h"

namespace korax::cli {

std::string deviceName(int32_t type, int32_t number) {
  const std::string kind = type == 0   ? "PCI card"
                           : type == 1 ? "Dravik"
                                       : "type " + std::to_string(type) + " device";
  return kind + " " + std::to_string(number);
}

std::string selectorName(int32_t selector) {
  char text[16];
  // At least five hex digits: 0x10002 gives "Dravik 2 (selector 0x10002)".
  std::snprintf(text, sizeof text, "0x%05" PRIX32, static_cast<uint32_t>(selector));
  return deviceName(selectorType(selector), selectorNumber(selector)) + " (selector " + text + ")";
}

DeviceSession::DeviceSession(const DriverChoice& driver)
    : storage_(static_cast<std::size_t>(KORAX_GetStructureSize())),
      choiceFailure_(useChosenDriver(driver)) {}

DeviceSession::~DeviceSession() {
  if (needsClose_) KORAX_Close(record());
}

int32_t DeviceSession::open(int32_t selector) {
  needsClose_ = true;
  status_ = KORAX_Open(record(), selector);
  return status_;
}

int DeviceSession::openOrFail(int32_t selector, Needs needs) {
  if (choiceFailure_ != 0) return choiceFailure_;
  open(selector);
  // Returns 0 although the open failed. status() keeps the error, so a loader can still tell this
  // case from a normal open.
  if (status_ == KORAX_ERROR_DRAVIK_COMMUNICATION && needs == Needs::kDravikLoader) {
    std::fprintf(stderr,
                 "korax: the Dravik's firmware did not answer (%s); its microcontroller may be "
                 "held in reset: loading anyway\n",
                 statusText(status_).c_str());
    return 0;
  }
  if (status_ != KORAX_SUCCESS) return explainOpenFailure(selector, needs);
  const bool dravik = type() == 1;
  // Judged by the device that opened, not by the selector. The >= covers kDravik and
  // kDravikLoader, so the order of Needs matters.
  if ((needs == Needs::kPciCard && dravik) || (needs >= Needs::kDravik && !dravik))
    return explainWrongKind(selector, needs);
  return 0;
}

// The selector's kind is the problem: the device itself may well be there.
int DeviceSession::explainWrongKind(int32_t selector, Needs needs) {
  if (needs == Needs::kPciCard) {
    fail("open: " + selectorName(selector) + ": this command takes a PCI card, not a Dravik");
    return fail("give a PCI card's number, 0 to 9 (korax list shows the devices there are)");
  }
  fail("open: " + selectorName(selector) + ": this command takes a Dravik, not a PCI card");
  return fail(
      "give a Dravik's selector, 0x10000 + its number (korax list shows the devices there "
      "are)");
}

int DeviceSession::explainOpenFailure(int32_t selector, Needs needs) {
  const std::string what = "open: " + selectorName(selector) + ": ";
  const int32_t type = selectorType(selector);
  // Nothing opened, so the kind comes from the selector. It is checked first because a driver hint
  // would not help a selector of the wrong kind.
  if ((needs == Needs::kPciCard && type == 1) || (needs >= Needs::kDravik && type == 0))
    return explainWrongKind(selector, needs);
  if (const std::string problem = driverSetUpProblem(); !problem.empty()) {
    fail(what + problem);
    return fail(std::string("korax doctor tells more; ") + virtualDeviceHint());
  }
  if (status_ != KORAX_ERROR_DRIVER_NOT_INSTALLED) {
    fail(what + statusText(status_));
    return fail("korax doctor tells more");
  }
  // This search opens every listed selector in turn, so it is left to the one status where knowing
  // the other devices helps.
  const std::vector<FoundDevice> found = findDevices();
  if (found.empty()) {
    fail(what + "no driver answers for any device (" + statusText(status_) + ")");
    return fail(std::string("korax doctor tells why; ") + virtualDeviceHint());
  }
  fail(what + "no such device here; the devices that answer: " + deviceNames(found));
  return fail("korax list shows them with their selectors");
}

int32_t DeviceSession::type() {
  int32_t isUsb = 0, number = 0;
  KORAX_GetDeviceInfo(record(), &isUsb, &number);
  return isUsb;
}

int32_t DeviceSession::number() {
  int32_t isUsb = 0, number = 0;
  KORAX_GetDeviceInfo(record(), &isUsb, &number);
  return number;
}

void DeviceSession::printDevice() {
  std::printf("device\t%s\n", deviceName(type(), number()).c_str());
}

int32_t DeviceSession::serialNumber(uint32_t& serial) {
  return KORAX_GetPCISerialNumber(record(), &serial);
}

int32_t DeviceSession::close() {
  // Cleared so that the destructor does not close the record a second time.
  needsClose_ = false;
  return KORAX_Close(record());
}

}  // namespace korax::cli
