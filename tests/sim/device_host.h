// A host for tests of the virtual device at the driver boundary: it opens the device's drivers
// directly and sends register words, vendor requests and bulk transfers as the library would. Logic
// images go down through the library's own download (bringup/logic_download.h), on a record the
// test opens; configureInterface below is the one shortcut, for tests not about the download.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "common/little_endian.h"
#include "platform/clock.h"
#include "protocol/driver_codes.h"
#include "sim/position_counter.h"
#include "sim/virtual_device.h"

namespace korax::sim::testing {

// The device on a virtual clock.
class VirtualDeviceTest : public ::testing::Test {
 protected:
  void create(VirtualDeviceOptions options = {}) {
    device_ = std::make_unique<VirtualDevice>(options, clock_);
  }
  VirtualDevice& device() {
    if (!device_) create();
    return *device_;
  }
  std::unique_ptr<platform::Endpoint> open(const std::string& name) {
    std::uint32_t error = 0;
    auto endpoint = device().provider()->open(name, error);
    EXPECT_NE(endpoint, nullptr) << name << " error " << error;
    return endpoint;
  }
  void sleep(std::uint64_t us) { clock_->advance(us); }

  std::shared_ptr<platform::VirtualClock> clock_ = std::make_shared<platform::VirtualClock>();
  std::unique_ptr<VirtualDevice> device_;
};

// Register access through the NT-family PCI driver: select, then file write or read. Given the
// clock, it waits for ready before each set-up word (0x2000 group) as the library does: the
// interface misses a set-up word that comes while it is busy.
class PciHost {
 public:
  explicit PciHost(std::unique_ptr<platform::Endpoint> endpoint,
                   platform::VirtualClock* clock = nullptr)
      : endpoint_(std::move(endpoint)), clock_(clock) {}

  platform::DriverResult select(std::int32_t port) {
    return endpoint_->control(kPciSelectPort, &port, 4, nullptr, 0);
  }
  void write(std::int32_t port, std::span<const std::uint16_t> words) {
    ASSERT_TRUE(select(port).ok);
    ASSERT_TRUE(endpoint_->write(words.data(), static_cast<std::uint32_t>(words.size() * 2)).ok);
  }
  void command(std::uint16_t word) {
    if (clock_ != nullptr && (word & 0xF000) == 0x2000) waitReady();
    write(0, std::span(&word, 1));
  }
  // Polls the status word on the command register (no select word) a microsecond apart.
  void waitReady() {
    for (int i = 0; i < 1000 && (read(0, 1)[0] & 0x0800) == 0; ++i) clock_->advance(1);
  }
  void data(std::uint16_t word) { write(4, std::span(&word, 1)); }
  std::vector<std::uint16_t> read(std::int32_t port, std::size_t count) {
    std::vector<std::uint16_t> words(count);
    EXPECT_TRUE(select(port).ok);
    EXPECT_TRUE(endpoint_->read(words.data(), static_cast<std::uint32_t>(count * 2)).ok);
    return words;
  }
  std::uint16_t readData() { return read(4, 1)[0]; }
  std::uint16_t status() {
    command(0x1002);
    return readData();
  }
  int signature() { return (status() >> 4) & 0x7F; }
  std::uint8_t romByte(std::uint16_t address) {
    command(0x8000);
    command(0x8002);
    data(address);
    const auto byte = static_cast<std::uint8_t>(readData());
    command(0x8000);
    return byte;
  }
  platform::Endpoint& endpoint() { return *endpoint_; }

 private:
  std::unique_ptr<platform::Endpoint> endpoint_;
  platform::VirtualClock* clock_;
};

// Shifts an image into the interface FPGA straight through the board (no driver), for tests that
// need a logic running but are not about its download; the reset and its pauses as the host's.
// The FIFO counters, which a new logic does not clear, are left as the host's acquisition reset
// leaves them, unless `clearFifo` is false.
inline void configureInterface(InterfaceBoard& board, std::span<const std::uint8_t> image,
                               platform::VirtualClock& clock, bool clearFifo = true) {
  board.writeCommand(0x8008);
  clock.advance(5000);
  board.writeCommand(0x8009);
  clock.advance(5000);
  for (std::uint8_t byte : image)
    for (int bit = 0; bit < 8; ++bit)
      board.writeCommand(((byte >> bit) & 1) != 0 ? 0x8003 : 0x8001);
  board.writeCommand(0x8009);
  clock.advance(5000);  // the busy time of the last word is long over when the host goes on
  if (clearFifo) board.sequencer().reset();
}

// USB: vendor requests and bulk transfers through a USB driver endpoint.
class UsbHost {
 public:
  explicit UsbHost(std::unique_ptr<platform::Endpoint> endpoint) : endpoint_(std::move(endpoint)) {}

  platform::DriverResult request(bool in, std::uint8_t code, std::uint16_t value,
                                 std::uint16_t index, std::uint8_t* data = nullptr,
                                 std::uint32_t length = 0) {
    std::uint8_t block[10] = {static_cast<std::uint8_t>(in ? 1 : 0), 2, 0, 0, code};
    storeLittleEndian16(block + 6, value);
    storeLittleEndian16(block + 8, index);
    return endpoint_->control(kUsbVendorRequest, block, 10, data, length);
  }
  // An IN request's answer; empty when the request stalled.
  std::vector<std::uint8_t> in(std::uint8_t code, std::uint16_t value, std::uint16_t index,
                               std::uint32_t length) {
    std::vector<std::uint8_t> answer(length);
    const auto result = request(true, code, value, index, answer.data(), length);
    if (!result.ok) return {};
    answer.resize(result.bytes);
    return answer;
  }
  bool out(std::uint8_t code, std::uint16_t value, std::uint16_t index = 0,
           std::vector<std::uint8_t> data = {}) {
    return request(false, code, value, index, data.data(), static_cast<std::uint32_t>(data.size()))
        .ok;
  }
  platform::DriverResult bulkRead(std::uint32_t pipe, std::uint8_t* data, std::uint32_t length) {
    return endpoint_->control(kUsbBulkRead, &pipe, 4, data, length);
  }
  platform::DriverResult bulkWrite(std::uint32_t pipe, const void* data, std::uint32_t length) {
    return endpoint_->control(kUsbBulkWrite, &pipe, 4, const_cast<void*>(data), length);
  }
  platform::DriverResult singleByte(std::uint8_t code, std::uint16_t value, std::uint8_t byte) {
    std::uint8_t block[10] = {code, 0, 0, 0, 0, 0, 1, 0, 0, byte};
    storeLittleEndian16(block + 2, value);
    return endpoint_->control(kUsbSingleByteRequest, block, 10, nullptr, 0);
  }
  platform::DriverResult download(std::uint16_t address, std::vector<std::uint8_t> data) {
    return endpoint_->control(kUsbDownload, &address, 2, data.data(),
                              static_cast<std::uint32_t>(data.size()));
  }
  platform::Endpoint& endpoint() { return *endpoint_; }

 private:
  std::unique_ptr<platform::Endpoint> endpoint_;
};

// Appends a word to a request's data stage, least significant byte first.
inline void appendWord(std::vector<std::uint8_t>& bytes, std::uint16_t word) {
  bytes.resize(bytes.size() + 2);
  storeLittleEndian16(&bytes[bytes.size() - 2], word);
}

// Request 231's packet: interval, no configuration word, start 0x4007, run 0x2001, the counts, the
// counter states of positions `at` and `next` in the table of `bits`, then the entries and the
// outputs.
inline std::vector<std::uint8_t> smallRunPacket(std::uint16_t interval,
                                                const std::vector<std::uint16_t>& entries,
                                                const std::vector<std::uint16_t>& outputs,
                                                std::uint8_t inputs, int bits, std::uint32_t at,
                                                std::uint32_t next) {
  std::vector<std::uint8_t> packet;
  for (std::uint16_t word :
       {interval, std::uint16_t{0}, std::uint16_t{0x4007}, std::uint16_t{0x2001}})
    appendWord(packet, word);
  packet.push_back(static_cast<std::uint8_t>(outputs.size()));
  packet.push_back(inputs);
  appendWord(packet, counterState(bits, at));
  appendWord(packet, counterState(bits, next));
  for (std::uint16_t word : entries) appendWord(packet, word);
  for (std::uint16_t word : outputs) appendWord(packet, word);
  return packet;
}

// The same with the states the firmware waits for on the 1M FIFO: the target position
// max(outputs, inputs) + 3 and the next.
inline std::vector<std::uint8_t> smallRunPacket(std::uint16_t interval,
                                                const std::vector<std::uint16_t>& entries,
                                                const std::vector<std::uint16_t>& outputs,
                                                std::uint8_t inputs) {
  const std::uint32_t target =
      std::max<std::uint32_t>(inputs, static_cast<std::uint32_t>(outputs.size())) + 3;
  return smallRunPacket(interval, entries, outputs, inputs, 10, target, target + 1);
}

}  // namespace korax::sim::testing
