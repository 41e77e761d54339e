/*
 * Answers opens, control calls, reads, writes and port accesses without any driver behind them.
 * Each entry point packs its arguments into an Operation; apart from open, they hand it to
 * RecordingDriver::answer, which asks the script and falls back to defaultAnswer. The public
 * fields are looked up at each operation, so a test can change them while endpoints are open.
 */
#include "sim/recording_driver.h"

#include <algorithm>
#include <cstring>

#include "protocol/driver_codes.h"
#include "protocol/usb_requests.h"

namespace korax::sim {
namespace {

using platform::DriverResult;

// An odd length leaves the last byte untouched: 5 bytes get two words. memcpy is used because the
// buffer need not be aligned for 16-bit access.
void fillWords(std::uint8_t* out, std::uint32_t length, std::uint16_t word) {
  for (std::uint32_t i = 0; i + 1 < length; i += 2) std::memcpy(out + i, &word, 2);
}

// Keeps nothing but a reference to the driver, which must therefore outlive every endpoint it has
// opened.
class RecordingEndpoint final : public platform::Endpoint {
 public:
  explicit RecordingEndpoint(RecordingDriver& driver) : driver_(driver) {}

  DriverResult control(std::uint32_t code, const void* in, std::uint32_t inLength, void* out,
                       std::uint32_t outLength) override {
    Operation op;
    op.kind = Operation::Kind::kControl;
    op.code = code;
    op.in = static_cast<const std::uint8_t*>(in);
    op.inLength = inLength;
    op.out = static_cast<std::uint8_t*>(out);
    op.outLength = outLength;
    return driver_.answer(op);
  }
  DriverResult read(void* buffer, std::uint32_t length) override {
    Operation op;
    op.kind = Operation::Kind::kRead;
    op.out = static_cast<std::uint8_t*>(buffer);
    op.outLength = length;
    return driver_.answer(op);
  }
  DriverResult write(const void* buffer, std::uint32_t length) override {
    Operation op;
    op.kind = Operation::Kind::kWrite;
    op.in = static_cast<const std::uint8_t*>(buffer);
    op.inLength = length;
    return driver_.answer(op);
  }

 private:
  RecordingDriver& driver_;
};

}  // namespace

// The length is tested before byte 4 is read, so a short or absent input gives false without being
// touched.
bool Operation::isVendorRequest(std::uint8_t request) const {
  return kind == Kind::kControl && code == kUsbVendorRequest && inLength >= 10 && in[4] == request;
}

std::unique_ptr<platform::Endpoint> RecordingDriver::open(std::string_view name,
                                                          std::uint32_t& error) {
  Operation op;
  op.kind = Operation::Kind::kOpen;
  op.name = name;
  if (script) {
    // Only a scripted failure is final here. A scripted success still goes through the device list
    // below, so a script cannot open a name the list lacks.
    if (const auto scripted = script(op); scripted && !scripted->ok) {
      error = scripted->error;
      return nullptr;
    }
  }
  const bool known =
      devices.empty() || std::find(devices.begin(), devices.end(), name) != devices.end();
  if (!known) {
    error = platform::kErrorFileNotFound;
    return nullptr;
  }
  return std::make_unique<RecordingEndpoint>(*this);
}

void RecordingDriver::readWords(std::uint16_t port, std::uint16_t* words, std::uint32_t count) {
  Operation op;
  op.kind = Operation::Kind::kPortRead;
  op.port = port;
  op.out = reinterpret_cast<std::uint8_t*>(words);
  op.outLength = count * 2;
  // The port interface returns nothing, so a failure from the script is dropped here.
  answer(op);
}

void RecordingDriver::writeWords(std::uint16_t port, const std::uint16_t* words,
                                 std::uint32_t count) {
  Operation op;
  op.kind = Operation::Kind::kPortWrite;
  op.port = port;
  op.in = reinterpret_cast<const std::uint8_t*>(words);
  op.inLength = count * 2;
  answer(op);
}

DriverResult RecordingDriver::answer(const Operation& operation) {
  if (script) {
    // A scripted answer skips the default fill as well; a script that answers a read has to write
    // to op.out itself.
    if (const auto scripted = script(operation)) return *scripted;
  }
  return defaultAnswer(operation);
}

DriverResult RecordingDriver::defaultAnswer(const Operation& op) {
  switch (op.kind) {
    case Operation::Kind::kRead:
    case Operation::Kind::kPortRead:
      fillWords(op.out, op.outLength, readWord);
      return platform::driverSuccess(op.outLength);
    case Operation::Kind::kWrite:
    case Operation::Kind::kPortWrite:
      return platform::driverSuccess(op.inLength);
    case Operation::Kind::kOpen:
      return platform::driverSuccess(0);
    case Operation::Kind::kControl:
      break;
  }
  if (op.code == kPciReserve || op.code == kUsbReserve)
    return platform::driverSuccess(reserveBytes);
  // Bulk writes and OUT requests carry their data in the output buffer: it is only read.
  const bool sendsData = op.code == kUsbBulkWrite || op.code == kUsbDownload ||
                         (op.code == kUsbVendorRequest && op.inLength >= 10 && op.in[0] == 0);
  // Has to return before the fills below, which would overwrite the data the caller is sending.
  if (sendsData) return platform::driverSuccess(op.outLength);
  if (op.code == kUsbBulkRead || op.code == kPciReadWords) {
    fillWords(op.out, op.outLength, readWord);
    return platform::driverSuccess(op.outLength);
  }
  if (op.code == kUsbVendorRequest && op.inLength >= 10 && op.out != nullptr) {
    // Cleared first, so that bytes beyond the eight of usbInfo, or an odd last byte that fillWords
    // skips, read as 0.
    std::fill_n(op.out, op.outLength, std::uint8_t{0});
    // Tested ahead of the length, so a one-byte information request gets the first byte of usbInfo
    // and not the acknowledgement.
    if (op.in[4] == kRequestUsbInfo)
      std::copy_n(usbInfo.begin(), std::min<std::uint32_t>(op.outLength, 8), op.out);
    else if (op.outLength == 1)
      op.out[0] = acknowledgement;
    else
      fillWords(op.out, op.outLength, readWord);
    return platform::driverSuccess(op.outLength);
  }
  // Remaining control codes succeed with a zeroed buffer. Without a buffer, outLength is still the
  // count reported.
  if (op.out != nullptr) std::fill_n(op.out, op.outLength, std::uint8_t{0});
  return platform::driverSuccess(op.outLength);
}

}  // namespace korax::sim
