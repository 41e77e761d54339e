/*
 * Translates driver control codes into libusb transfers on one open device handle. control()
 * checks the buffer pointers and hands each code to one method, which checks lengths, runs the
 * transfer and turns libusb's result into a DriverResult. Control transfers go out without a
 * claim, while bulk transfers first claim the interface. The claim is shared state: bulk and
 * reserve both take it through claim(), and release or the destructor gives it up.
 */
#include "usb/dravik_endpoint.h"

#include <algorithm>
#include <cstring>

#include "protocol/driver_codes.h"
#include "protocol/usb_requests.h"
#include "usb/usb_errors.h"

namespace korax::usb {
namespace {

using platform::DriverResult;

// pipeEndpoints reads interface index 0 directly, so the claimed interface and the pipe table have
// to stay in step.
constexpr int kInterface = 0;
constexpr std::uint8_t kRequestTypeVendor = LIBUSB_REQUEST_TYPE_VENDOR;  // 0x40

// `bytes` lets a failure still report what was moved before it.
DriverResult failed(int libusbError, std::uint32_t bytes = 0) {
  return platform::driverFailure(lastErrorFor(libusbError), bytes);
}

DriverResult invalidParameter() {
  return platform::driverFailure(platform::kErrorInvalidParameter);
}

// Assembles a little-endian value on any host: B4 04 gives 0x04B4.
std::uint16_t word(const std::uint8_t* bytes) {
  return static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8));
}

// Pipe n is the n-th endpoint of interface 0's first setting in the active configuration.
std::vector<std::uint8_t> pipeEndpoints(libusb_device_handle* handle) {
  // An empty table is the answer when the configuration cannot be read; each bulk request then
  // fails its pipe number check.
  std::vector<std::uint8_t> pipes;
  libusb_config_descriptor* config = nullptr;
  if (libusb_get_active_config_descriptor(libusb_get_device(handle), &config) != 0) return pipes;
  if (config->bNumInterfaces > 0 && config->interface[0].num_altsetting > 0) {
    const libusb_interface_descriptor& setting = config->interface[0].altsetting[0];
    for (int i = 0; i < setting.bNumEndpoints; ++i)
      pipes.push_back(setting.endpoint[i].bEndpointAddress);
  }
  libusb_free_config_descriptor(config);
  return pipes;
}

}  // namespace

// The pipe table is read once here, so pipe numbers keep their meaning for the life of the object
// even if the configuration changes later.
DravikEndpoint::DravikEndpoint(libusb_device_handle* handle, std::string where)
    : handle_(handle), where_(std::move(where)), pipes_(pipeEndpoints(handle)) {
  // With this set, libusb detaches a kernel driver when the interface is claimed and attaches it
  // again on release. The result is ignored because some platforms do not support it.
  libusb_set_auto_detach_kernel_driver(handle_, 1);
}

DravikEndpoint::~DravikEndpoint() {
  // The interface has to be released while the handle is still open.
  if (claimed_) libusb_release_interface(handle_, kInterface);
  libusb_close(handle_);
}

DriverResult DravikEndpoint::read(void*, std::uint32_t) {
  return platform::driverFailure(platform::kErrorInvalidFunction);
}

DriverResult DravikEndpoint::write(const void*, std::uint32_t) {
  return platform::driverFailure(platform::kErrorInvalidFunction);
}

DriverResult DravikEndpoint::control(std::uint32_t code, const void* in, std::uint32_t inLength,
                                     void* out, std::uint32_t outLength) {
  // With these two checks the handlers need to test only lengths: a length that is large enough
  // implies a pointer that is not null.
  if (outLength > 0 && out == nullptr) return invalidParameter();
  if (inLength > 0 && in == nullptr) return invalidParameter();
  switch (code) {
    case kUsbVendorRequest:
      return vendorRequest(in, inLength, out, outLength);
    case kUsbBulkRead:
      return bulk(true, in, inLength, out, outLength);
    case kUsbBulkWrite:
      return bulk(false, in, inLength, out, outLength);
    case kUsbSingleByteRequest:
      return singleByteRequest(in, inLength);
    case kUsbDownload:
      return download(in, inLength, out, outLength);
    case kUsbDescriptor:
      return descriptor(out, outLength);
    case kUsbVersion:
      return version(out, outLength);
    case kUsbReserve:
      return reserve();
    case kUsbRelease:
      return release();
    default:  // driver memory (allocate, free) has no meaning from user space
      return platform::driverFailure(platform::kErrorInvalidFunction);
  }
}

// The 10-byte block: direction, type, recipient, reserved, request, reserved, value, index; the
// data stage is the output buffer in both directions.
DriverResult DravikEndpoint::vendorRequest(const void* in, std::uint32_t inLength, void* out,
                                           std::uint32_t outLength) {
  // The length field of a USB control request has 16 bits, hence the upper limit.
  if (inLength < sizeof(VendorRequestBlock) || outLength > 0xFFFF) return invalidParameter();
  VendorRequestBlock block;
  // Copying the block out avoids relying on the alignment of the caller's buffer.
  std::memcpy(&block, in, sizeof block);
  // Bit 7 is the direction, bits 5 and 6 the type, and the low five bits the recipient. A nonzero
  // direction with type 2 and recipient 0 gives 0xC0. The masks keep an oversized field from
  // spilling into its neighbours.
  const auto requestType =
      static_cast<std::uint8_t>((block.direction != 0 ? LIBUSB_ENDPOINT_IN : LIBUSB_ENDPOINT_OUT) |
                                ((block.requestType & 3) << 5) | (block.recipient & 0x1F));
  const int done =
      libusb_control_transfer(handle_, requestType, block.request, word(block.value),
                              word(block.index), static_cast<unsigned char*>(out),
                              static_cast<std::uint16_t>(outLength), kControlTimeoutMilliseconds);
  // The byte count is what libusb moved, which can be less than outLength.
  return done < 0 ? failed(done) : platform::driverSuccess(static_cast<std::uint32_t>(done));
}

// The block: request, reserved, value, index, length, direction, data byte.
DriverResult DravikEndpoint::singleByteRequest(const void* in, std::uint32_t inLength) {
  if (inLength < sizeof(SingleByteRequestBlock)) return invalidParameter();
  SingleByteRequestBlock block;
  std::memcpy(&block, in, sizeof block);
  const bool toHost = block.direction != 0;
  const auto requestType = static_cast<std::uint8_t>(
      (toHost ? LIBUSB_ENDPOINT_IN : LIBUSB_ENDPOINT_OUT) | kRequestTypeVendor);
  // The block has room for one data byte, so a longer request is cut to 1; a length of 0 sends no
  // data stage.
  const std::uint16_t length = std::min<std::uint16_t>(word(block.length), 1);
  const int done =
      libusb_control_transfer(handle_, requestType, block.request, word(block.value),
                              word(block.index), &block.data, length, kControlTimeoutMilliseconds);
  return done < 0 ? failed(done) : platform::driverSuccess(0);
}

// The FX2's loader takes memory writes by request 0xA0 with the address in the value, one packet
// of the control endpoint (64 bytes) at a time.
DriverResult DravikEndpoint::download(const void* in, std::uint32_t inLength, const void* data,
                                      std::uint32_t length) {
  // The input buffer starts with the two-byte load address, while the bytes to load come from the
  // request's output buffer, passed here as `data`.
  if (inLength < 2) return invalidParameter();
  const std::uint16_t address = word(static_cast<const std::uint8_t*>(in));
  // libusb takes a mutable pointer for both directions; an outgoing transfer only reads through
  // it.
  auto* bytes = static_cast<unsigned char*>(const_cast<void*>(data));
  // Loading 150 bytes at 0x0100 sends 64 bytes to 0x0100, 64 to 0x0140 and 22 to 0x0180. An empty
  // load sends nothing and succeeds.
  for (std::uint32_t offset = 0; offset < length; offset += kShortTransferBytes) {
    const auto piece = static_cast<std::uint16_t>(std::min(kShortTransferBytes, length - offset));
    const int done =
        libusb_control_transfer(handle_, LIBUSB_ENDPOINT_OUT | kRequestTypeVendor,
                                kRequestFirmwareLoad, static_cast<std::uint16_t>(address + offset),
                                0, bytes + offset, piece, kControlTimeoutMilliseconds);
    // `offset` counts the pieces that went through before this one failed.
    if (done < 0) return failed(done, offset);
  }
  return platform::driverSuccess(length);
}

DriverResult DravikEndpoint::bulk(bool in, const void* pipe, std::uint32_t pipeLength, void* data,
                                  std::uint32_t length) {
  // libusb takes the transfer length as an int, so larger values are refused before the cast.
  if (pipeLength < 4 || length > 0x7FFFFFFF) return invalidParameter();
  std::uint32_t number;
  std::memcpy(&number, pipe, 4);
  if (number >= pipes_.size()) return invalidParameter();
  const std::uint8_t endpoint = pipes_[number];
  // Bit 7 of the endpoint address gives its direction, so a bulk write on a pipe with address 0x82
  // is refused here instead of being sent the wrong way.
  if (((endpoint & LIBUSB_ENDPOINT_IN) != 0) != in) return invalidParameter();
  // libusb requires a claimed interface for bulk transfers. The claim made here stays in place for
  // later calls.
  if (const int claimedNow = claim(); claimedNow != 0) return failed(claimedNow);
  int moved = 0;
  const int result =
      libusb_bulk_transfer(handle_, endpoint, static_cast<unsigned char*>(data),
                           static_cast<int>(length), &moved, kBulkTimeoutMilliseconds);
  // A transfer that times out may have moved part of the data, so the count goes back with the
  // error as well.
  const auto bytes = static_cast<std::uint32_t>(std::max(moved, 0));
  return result < 0 ? failed(result, bytes) : platform::driverSuccess(bytes);
}

DriverResult DravikEndpoint::descriptor(void* out, std::uint32_t outLength) {
  libusb_device_descriptor d{};
  if (outLength < LIBUSB_DT_DEVICE_SIZE) return invalidParameter();
  if (const int result = libusb_get_device_descriptor(libusb_get_device(handle_), &d); result != 0)
    return failed(result);
  auto* bytes = static_cast<std::uint8_t*>(out);
  // libusb gives the 16-bit fields in host order. Writing them out byte by byte restores the
  // little-endian wire layout on any host and leaves struct padding out of it.
  const std::uint8_t raw[LIBUSB_DT_DEVICE_SIZE] = {d.bLength,
                                                   d.bDescriptorType,
                                                   static_cast<std::uint8_t>(d.bcdUSB),
                                                   static_cast<std::uint8_t>(d.bcdUSB >> 8),
                                                   d.bDeviceClass,
                                                   d.bDeviceSubClass,
                                                   d.bDeviceProtocol,
                                                   d.bMaxPacketSize0,
                                                   static_cast<std::uint8_t>(d.idVendor),
                                                   static_cast<std::uint8_t>(d.idVendor >> 8),
                                                   static_cast<std::uint8_t>(d.idProduct),
                                                   static_cast<std::uint8_t>(d.idProduct >> 8),
                                                   static_cast<std::uint8_t>(d.bcdDevice),
                                                   static_cast<std::uint8_t>(d.bcdDevice >> 8),
                                                   d.iManufacturer,
                                                   d.iProduct,
                                                   d.iSerialNumber,
                                                   d.bNumConfigurations};
  std::memcpy(bytes, raw, sizeof raw);
  return platform::driverSuccess(LIBUSB_DT_DEVICE_SIZE);
}

// The 168-byte version record: major, minor, description (80 bytes), date (80 bytes). The
// description says where the device is, which korax doctor shows.
DriverResult DravikEndpoint::version(void* out, std::uint32_t outLength) {
  constexpr std::uint32_t kRecordBytes = 168;
  if (outLength < kRecordBytes) return invalidParameter();
  auto* record = static_cast<std::uint8_t*>(out);
  // Zeroing the record first terminates the description and leaves the date, from byte 88 on,
  // empty.
  std::memset(record, 0, kRecordBytes);
  const libusb_version* library = libusb_get_version();
  const std::int32_t major = 1;
  const std::int32_t minor = 0;
  std::memcpy(record, &major, 4);
  std::memcpy(record + 4, &minor, 4);
  const std::string description = "libusb " + std::to_string(library->major) + "." +
                                  std::to_string(library->minor) + "." +
                                  std::to_string(library->micro) + ", " + where_;
  // At most 79 of the 80 bytes are filled, so a long location is cut and the last byte stays zero.
  std::memcpy(record + 8, description.data(), std::min<std::size_t>(description.size(), 79));
  return platform::driverSuccess(kRecordBytes);
}

// Claims interface 0 for this handle once; 0 or a libusb error.
int DravikEndpoint::claim() {
  if (claimed_) return 0;
  const int result = libusb_claim_interface(handle_, kInterface);
  // A failed claim leaves the flag false, so the next call tries again.
  claimed_ = result == 0;
  return result;
}

// The holder count is the byte count: 1 when this handle holds the device, and 1 as well when
// another does (busy).
DriverResult DravikEndpoint::reserve() {
  // After a bulk transfer has claimed the interface, this succeeds without asking libusb again.
  const int result = claim();
  return result == 0 ? platform::driverSuccess(1) : failed(result, 1);
}

DriverResult DravikEndpoint::release() {
  // This also drops a claim that a bulk transfer made; the next one claims anew. Releasing without
  // a claim succeeds too.
  if (claimed_) libusb_release_interface(handle_, kInterface);
  claimed_ = false;
  return platform::driverSuccess(0);
}

}  // namespace korax::usb
