// A device for the length of one command: its record, opened from a selector and closed at the end.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "korax.h"
#include "tools/korax/driver_choice.h"

namespace korax::cli {

// "PCI card 3", "Dravik 0": a device as every command names it, from its type and number.
std::string deviceName(int32_t type, int32_t number);
// The same for what a selector asks for.
std::string selectorName(int32_t selector);

// What a command needs the selected device to be.
enum class Needs {
  kAnyDevice,
  kPciCard,
  kDravik,
  // A Dravik that may not answer its firmware requests: opening gives 35 when its microcontroller
  // is held in reset, and a download through the open handle is how it is brought back.
  kDravikLoader,
};

class DeviceSession {
 public:
  // Allocates the record. With a driver chosen (--virtual, --usb) the library is first pointed at
  // its plug-in; when that cannot be done, choiceFailure() holds the exit code, already
  // explained, and the session is not to be opened.
  explicit DeviceSession(const DriverChoice& driver = {});
  // Closes the record after any open, a failed one too: it may hold a driver handle.
  ~DeviceSession();
  DeviceSession(const DeviceSession&) = delete;
  DeviceSession& operator=(const DeviceSession&) = delete;

  int choiceFailure() const { return choiceFailure_; }
  // Opens the device at `selector`; the open's status, kept in status().
  int32_t open(int32_t selector);
  // The common form: 0 when the device is open and is what the command needs, else the failure
  // exit code after saying which case it is (no driver set up, a plug-in that did not load, no
  // device of that number, the wrong kind of device) and where to look next.
  int openOrFail(int32_t selector, Needs needs = Needs::kAnyDevice);
  int32_t status() const { return status_; }
  DeviceRecord* record() { return reinterpret_cast<DeviceRecord*>(storage_.data()); }

  // The open device's type (0 PCI card, 1 Dravik) and number.
  int32_t type();
  int32_t number();
  // Prints the "device" line: which kind of device and its number.
  void printDevice();
  // The serial number: the PCI card's from its ROM, the Dravik's from its USB interface.
  int32_t serialNumber(uint32_t& serial);
  // Closes the record now; KORAX_Close's answer, the reserve count.
  int32_t close();

 private:
  int explainOpenFailure(int32_t selector, Needs needs);
  int explainWrongKind(int32_t selector, Needs needs);

  std::vector<unsigned char> storage_;
  int choiceFailure_ = 0;
  int32_t status_ = KORAX_SUCCESS;
  bool needsClose_ = false;
};

}  // namespace korax::cli
