// The Dravik's USB microcontroller (an FX2LP) with the KORAX firmware running in it.
//
// The firmware answers the vendor requests and bulk pipes by driving the interface board's two
// registers, as the PCI card's host would. Each request exists from a firmware version on (a
// request the running version does not know stalls: the driver call fails), and a few change their
// form with the version: request 208 counts bytes, then words (0x50002), then carries the count in
// its index (0x60000); whole blocks stream without a request from 0x50002; command runs travel on
// pipe 2, then on pipe 1 framed by request 233 (0x50000).
//
// The chip's own loader answers the firmware-load request 0xA0 at any time: CPUCS (0xE600) holds
// and releases the CPU, other addresses write on-chip memory (0x0000-0x3FFF, 0xE000-0xE1FF). While
// the CPU is held no firmware request is answered. At the release the downloaded firmware runs at
// once (no re-enumeration); it identifies itself by the eight bytes at the first address written
// after the hold: serial number, then version, both 32-bit little-endian.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/endpoint.h"
#include "protocol/usb_requests.h"

namespace korax::sim {

struct DeviceCore;

class DravikFirmware {
 public:
  static constexpr std::uint16_t kVendorId = 0x04B4;
  static constexpr std::uint16_t kProductId = 0x4B58;

  explicit DravikFirmware(DeviceCore& core);

  // The 10-byte request block (direction, type, recipient, reserved, request, reserved, value,
  // index) and its data stage.
  platform::DriverResult vendorRequest(const std::uint8_t* block, std::uint8_t* data,
                                       std::uint32_t length);
  platform::DriverResult bulkRead(std::uint32_t pipe, std::uint8_t* data, std::uint32_t length);
  platform::DriverResult bulkWrite(std::uint32_t pipe, const std::uint8_t* data,
                                   std::uint32_t length);
  // The single-byte request block: request, reserved, value, index, length, direction, data byte.
  platform::DriverResult singleByteRequest(const std::uint8_t* block);
  // Firmware-load requests of at most 64 bytes at increasing addresses.
  platform::DriverResult download(std::uint16_t address, const std::uint8_t* data,
                                  std::uint32_t length);
  std::array<std::uint8_t, 18> deviceDescriptor() const;
  // Interface 0's bulk endpoints in pipe order (a driver numbers the pipes by the order of the
  // interface's endpoints): 0 the word stream in, 1 data out, 2 commands out, 3 unused in, 4 the
  // auxiliary lines out, 5 a small run's input samples in.
  static constexpr std::array<std::uint8_t, 6> kPipeEndpoints = {0x82, 0x04, 0x06,
                                                                 0x88, 0x01, 0x81};
  // The one configuration: interface 0 with those endpoints (512-byte packets, 64 on EP1).
  static std::vector<std::uint8_t> configurationDescriptor();

  std::uint32_t version() const { return version_; }
  std::uint32_t serialNumber() const { return serial_; }
  std::uint32_t blockBytes() const { return 64u * (blockCount_ == 0 ? 1 : blockCount_); }
  bool cpuHeld() const { return cpuHeld_; }
  // A byte of on-chip memory as the loader left it.
  std::uint8_t memoryByte(std::uint16_t address) const { return memory_[address]; }
  std::uint16_t digitalOutput() const { return digitalOutput_; }
  std::uint16_t userBit() const { return userBit_; }
  void setDigitalInputs(std::uint16_t lines) { digitalInputs_ = lines; }
  // Microseconds since power-up (or since the timer was zeroed).
  std::uint64_t timer() const;

 private:
  struct Request {
    bool in;
    std::uint8_t code;
    std::uint16_t value;
    std::uint16_t index;
    std::uint8_t* data;
    std::uint32_t length;
  };

  platform::DriverResult dispatch(const Request& r);
  platform::DriverResult registerRequest(const Request& r);
  platform::DriverResult acquisitionRequest(const Request& r);
  platform::DriverResult runRequest(const Request& r);
  platform::DriverResult ioRequest(const Request& r);
  platform::DriverResult setup(const Request& r);
  platform::DriverResult smallRun(const Request& r);
  platform::DriverResult acknowledge(const Request& r, bool done = true);
  platform::DriverResult answer(const Request& r, const std::uint8_t* bytes, std::uint32_t count);
  platform::DriverResult answerWord(const Request& r, std::uint16_t word);
  bool knows(const Request& r) const;
  bool userBitOnPipe() const {
    return version_ >= kFirmwareUserBitMessageFirst && version_ <= kFirmwareUserBitMessageLast;
  }
  static bool fitsControlBuffer(const Request& r);
  static bool targetStates(const Request& r, std::uint32_t fifoSamples, std::uint64_t target);
  void announceRead(const Request& r);
  void readFifo(std::uint16_t* words, std::size_t count);
  void readPipe0(std::uint8_t* data, std::uint32_t words);
  bool writeMemory(std::uint16_t address, std::uint8_t byte);
  void releaseCpu();
  void chargeTransfer(std::uint32_t bytes);

  // Register work, as the firmware does it on the board.
  void command(std::uint16_t word);
  void writeLatch(std::uint16_t value);
  void loadSequence(std::uint16_t stopWord, const std::uint8_t* entries, std::uint32_t count);
  void acquisitionReset();

  DeviceCore& core_;
  std::uint32_t version_;
  std::uint32_t serial_;
  std::uint8_t blockCount_;
  bool cpuHeld_ = false;
  std::optional<std::uint16_t> identityAddress_;  // first address written after the hold
  std::vector<std::uint8_t> memory_ = std::vector<std::uint8_t>(0x10000, 0);
  bool commandFrame_ = false;
  std::uint32_t announcedWords_ = 0;
  std::vector<std::uint8_t> smallRunInput_;
  std::uint64_t timerOrigin_;
  std::uint16_t digitalOutput_ = 0;
  std::uint16_t digitalInputs_ = 0;
  std::uint16_t userBit_ = 0;
};

}  // namespace korax::sim
