// A device for the length of one command: its record, opened from a selector and closed at the end.
#pragma once

#include <cstdint>
#include <vector>

#include "korax.h"

namespace korax::cli {

class DeviceSession {
 public:
  // Allocates the record. With `virtualDevice` (--virtual) the library is first pointed at the
  // virtual device; when that cannot be done, choiceFailure() holds the exit code, already
  // explained, and the session is not to be opened.
  explicit DeviceSession(bool virtualDevice = false);
  // Closes the record after any open, a failed one too: it may hold a driver handle.
  ~DeviceSession();
  DeviceSession(const DeviceSession&) = delete;
  DeviceSession& operator=(const DeviceSession&) = delete;

  int choiceFailure() const { return choiceFailure_; }
  // Opens the device at `selector`; the open's status, kept in status().
  int32_t open(int32_t selector);
  // The common form: 0 when the device is open, else the failure exit code after saying why
  // (a --virtual that could not be honoured, or "open: <status>").
  int openOrFail(int32_t selector);
  int32_t status() const { return status_; }
  DeviceRecord* record() { return reinterpret_cast<DeviceRecord*>(storage_.data()); }

  // Prints the "device" line: which kind of device and its number.
  void printDevice();
  // Closes the record now; KORAX_Close's answer, the reserve count.
  int32_t close();

 private:
  std::vector<unsigned char> storage_;
  int choiceFailure_ = 0;
  int32_t status_ = KORAX_SUCCESS;
  bool needsClose_ = false;
};

}  // namespace korax::cli
