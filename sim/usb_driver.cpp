/*
 * Answers the device control codes of a USB driver by passing requests to the device's firmware
 * model and building the driver's own replies itself. A request first has its output buffer
 * checked, then waits its bus time, and only then is dispatched by code. One class serves both
 * driver forms: the flag given at opening picks the version reply and decides whether other codes
 * go on to the reservation and allocation services or fail at once. The core is shared, so
 * endpoints opened on one device act on the same firmware and reservation.
 */
#include "sim/usb_driver.h"

#include <algorithm>
#include <cstring>

#include "protocol/driver_codes.h"
#include "sim/dravik_firmware.h"
#include "sim/driver_common.h"

namespace korax::sim {
namespace {

using platform::DriverResult;

DriverResult invalidParameter() {
  return platform::driverFailure(platform::kErrorInvalidParameter);
}

class UsbEndpoint final : public DriverEndpoint {
 public:
  UsbEndpoint(std::shared_ptr<DeviceCore> core, bool generic)
      : DriverEndpoint(std::move(core)), generic_(generic) {}

  // USB drivers move data by device control only.
  DriverResult read(void*, std::uint32_t) override {
    return platform::driverFailure(platform::kErrorInvalidFunction);
  }
  DriverResult write(const void*, std::uint32_t) override {
    return platform::driverFailure(platform::kErrorInvalidFunction);
  }

 private:
  DriverResult answer(std::uint32_t code, const void* in, std::uint32_t inLength, void* out,
                      std::uint32_t outLength) override {
    DravikFirmware& firmware = *core_->firmware;
    auto* data = static_cast<std::uint8_t*>(out);
    // A null buffer is accepted only with length 0; the cases below may then pass it on without
    // checking it again.
    if (outLength > 0 && data == nullptr) return invalidParameter();
    // The wait comes before the length checks below, so a request refused for a short input block
    // still takes its bus time.
    waitForBus(code, outLength);
    switch (code) {
      case kUsbVendorRequest:
        if (inLength < 10 || in == nullptr) return invalidParameter();
        return firmware.vendorRequest(static_cast<const std::uint8_t*>(in), data, outLength);
      case kUsbBulkRead:
        return inLength < 4 ? invalidParameter() : firmware.bulkRead(pipe(in), data, outLength);
      case kUsbBulkWrite:
        return inLength < 4 ? invalidParameter() : firmware.bulkWrite(pipe(in), data, outLength);
      case kUsbSingleByteRequest:
        if (inLength < 10 || in == nullptr) return invalidParameter();
        return firmware.singleByteRequest(static_cast<const std::uint8_t*>(in));
      case kUsbDownload: {
        if (inLength < 2 || in == nullptr) return invalidParameter();
        std::uint16_t address;
        // Copied rather than read through a cast pointer, because the caller's block need not be
        // aligned for a 16-bit value.
        std::memcpy(&address, in, 2);
        return firmware.download(address, data, outLength);
      }
      case kUsbDescriptor: {
        const auto descriptor = firmware.deviceDescriptor();
        // A larger buffer is fine: the success result reports the descriptor's size, not the
        // buffer's. A shorter one is refused rather than given part of the descriptor.
        if (outLength < descriptor.size()) return invalidParameter();
        std::memcpy(data, descriptor.data(), descriptor.size());
        return platform::driverSuccess(static_cast<std::uint32_t>(descriptor.size()));
      }
      case kUsbVersion:
        return generic_
                   ? answerVersion(out, outLength, 1, 0, "EZ-USB virtual general purpose driver")
                   : answerVersion(out, outLength, 1, 3, "KORAX virtual USB driver");
      default:
        break;
    }
    return generic_ ? platform::driverFailure(platform::kErrorInvalidFunction)
                    : services(code, in, inLength, out, outLength);
  }

  DriverResult services(std::uint32_t code, const void* in, std::uint32_t inLength, void* out,
                        std::uint32_t outLength) {
    switch (code) {
      case kUsbReserve:
        return answerReserve(*core_, holder());
      case kUsbRelease:
        return answerRelease(*core_, holder());
      case kUsbAllocate:
        return answerAllocate(in, inLength, out, outLength);
      case kUsbFree:
        // Nothing is looked up or released here: a free succeeds whatever it is given.
        return platform::driverSuccess(0);
      default:
        return platform::driverFailure(platform::kErrorInvalidFunction);
    }
  }

  // The operations that cross the bus wait their latency before the device sees them (on the real
  // clock too); a download goes out as one request per 64 bytes. The driver answers its version,
  // the descriptor it keeps and its services itself.
  void waitForBus(std::uint32_t code, std::uint32_t outLength) {
    std::uint64_t transfers = 0;
    if (code == kUsbVendorRequest || code == kUsbBulkRead || code == kUsbBulkWrite ||
        code == kUsbSingleByteRequest)
      transfers = 1;
    else if (code == kUsbDownload)
      transfers = std::max<std::uint64_t>(1, (outLength + 63) / 64);
    const std::uint64_t wait = transfers * core_->options.usbRequestMicroseconds;
    if (wait > 0) core_->clock->sleepMicroseconds(wait);
  }

  static std::uint32_t pipe(const void* in) {
    std::uint32_t number;
    std::memcpy(&number, in, 4);
    return number;
  }

  bool generic_;
};

}  // namespace

std::unique_ptr<platform::Endpoint> openUsbDriver(std::shared_ptr<DeviceCore> core, bool generic) {
  return std::make_unique<UsbEndpoint>(std::move(core), generic);
}

}  // namespace korax::sim
