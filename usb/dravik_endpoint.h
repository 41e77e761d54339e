// One open Dravik through libusb, answering the USB driver's control codes.
//
// Vendor requests and the single-byte request become control transfers, bulk reads and writes on a
// pipe become bulk transfers on that pipe's endpoint (pipe n is the n-th endpoint of interface 0,
// as the EZ-USB driver numbers them), a download becomes firmware-load requests (0xA0) of at most
// 64 bytes, reserve and release claim and release interface 0. usb/README.md has the tables.
#pragma once

#include <libusb.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/endpoint.h"

namespace korax::usb {

// Bounded waits: no control request of the firmware takes long, and a bulk block of 65,536 bytes
// moves in well under a second even at full speed.
inline constexpr unsigned kControlTimeoutMilliseconds = 1000;
inline constexpr unsigned kBulkTimeoutMilliseconds = 2000;

class DravikEndpoint final : public platform::Endpoint {
 public:
  // Takes over `handle`; `where` describes the device for the version answer.
  DravikEndpoint(libusb_device_handle* handle, std::string where);
  ~DravikEndpoint() override;

  platform::DriverResult control(std::uint32_t code, const void* in, std::uint32_t inLength,
                                 void* out, std::uint32_t outLength) override;
  // The USB drivers move data by device control only.
  platform::DriverResult read(void*, std::uint32_t) override;
  platform::DriverResult write(const void*, std::uint32_t) override;

 private:
  platform::DriverResult vendorRequest(const void* in, std::uint32_t inLength, void* out,
                                       std::uint32_t outLength);
  platform::DriverResult singleByteRequest(const void* in, std::uint32_t inLength);
  platform::DriverResult download(const void* in, std::uint32_t inLength, const void* data,
                                  std::uint32_t length);
  platform::DriverResult bulk(bool in, const void* pipe, std::uint32_t pipeLength, void* data,
                              std::uint32_t length);
  platform::DriverResult descriptor(void* out, std::uint32_t outLength);
  platform::DriverResult version(void* out, std::uint32_t outLength);
  platform::DriverResult reserve();
  platform::DriverResult release();
  int claim();

  libusb_device_handle* handle_;
  std::string where_;
  std::vector<std::uint8_t> pipes_;  // endpoint address of each pipe
  bool claimed_ = false;
};

}  // namespace korax::usb
