/*
 * Answers driver calls from memory. Handles given out by open refer back to their CopyDriver, so
 * they share one prepared block and one sink, and the driver must outlive them. Bulk control codes
 * end in the same read and write as direct transfers, while vendor requests are answered by
 * direction, request and length. A transfer must stay within the largestTransfer given to the
 * constructor, since both buffers have that size.
 */
#include "copy_driver.h"

#include <cstring>

#include "protocol/driver_codes.h"
#include "protocol/usb_requests.h"

namespace korax::bench {

using platform::DriverResult;
using platform::driverSuccess;

class CopyDriver::Handle final : public platform::Endpoint {
 public:
  explicit Handle(CopyDriver& driver) : driver_(driver) {}

  DriverResult control(std::uint32_t code, const void* in, std::uint32_t inLength, void* out,
                       std::uint32_t outLength) override {
    switch (code) {
      case kUsbBulkRead:
        return read(out, outLength);
      case kUsbBulkWrite:  // the data to send is the output buffer
        return write(out, outLength);
      case kUsbVendorRequest:
        return vendorRequest(static_cast<const std::uint8_t*>(in), inLength,
                             static_cast<std::uint8_t*>(out), outLength);
      case kPciReserve:
      case kUsbReserve:
        return driverSuccess(1);  // granted
      default:
        return driverSuccess(0);
    }
  }

  DriverResult read(void* buffer, std::uint32_t length) override {
    // Copying starts at offset 0 each time, so repeated reads deliver the same bytes.
    std::memcpy(buffer, driver_.prepared_.data(), length);
    return driverSuccess(length);
  }

  DriverResult write(const void* buffer, std::uint32_t length) override {
    std::memcpy(driver_.sink_.data(), buffer, length);
    return driverSuccess(length);
  }

 private:
  DriverResult vendorRequest(const std::uint8_t* block, std::uint32_t blockLength,
                             std::uint8_t* data, std::uint32_t length) {
    // Byte 0 of the block equal to 1 marks a request that returns data; others just report their
    // length as done and leave data untouched.
    const bool in = blockLength >= 10 && block[0] == 1;
    if (!in || length == 0) return driverSuccess(length);
    // Tested before the one-byte case, so a one-byte information request gets the block's first
    // byte, not the acknowledgement.
    if (block[4] == kRequestUsbInfo) {
      std::copy_n(driver_.usbInformation_.begin(), std::min<std::size_t>(length, 8), data);
      return driverSuccess(length);
    }
    if (length == 1) {
      data[0] = 1;  // the acknowledgement of the requests that answer one byte
      return driverSuccess(1);
    }
    return read(data, length);
  }

  CopyDriver& driver_;
};

CopyDriver::CopyDriver(std::size_t largestTransfer, std::array<std::uint8_t, 8> usbInformation)
    : prepared_(largestTransfer), sink_(largestTransfer), usbInformation_(usbInformation) {}

std::unique_ptr<platform::Endpoint> CopyDriver::open(std::string_view, std::uint32_t&) {
  return std::make_unique<Handle>(*this);
}

// Only bits 0-7 and 16-23 of the firmware number are kept: 0x60000 gives bytes 0 and 6.
std::array<std::uint8_t, 8> dravikInformation(std::uint8_t blockCount, std::uint32_t firmware) {
  return {1,
          blockCount,
          static_cast<std::uint8_t>(firmware & 0xFF),
          static_cast<std::uint8_t>(firmware >> 16),
          0,
          0,
          0,
          0};
}

}  // namespace korax::bench
