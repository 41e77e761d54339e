// A driver that answers at once and does nothing but the one copy a real driver makes: a read (file
// read, bulk read, the data phase of an IN vendor request) copies from a prepared block, a write
// (file write, bulk write) copies into a sink, and every other operation succeeds without work. It
// stands for the PCI card's NT driver and for the Dravik's USB driver, so that a benchmark sees
// what the library adds to that copy and nothing else.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <string_view>

#include "platform/endpoint.h"

namespace korax::bench {

// Page-aligned memory for the buffers a benchmark copies between. Where the allocator puts a
// buffer changes how fast memcpy runs (the distance between source and destination modulo the
// page decides whether loads wait on unrelated stores), so every buffer of a comparison starts on
// a page and no copy gains or loses by placement.
template <typename T>
class PageBuffer {
 public:
  explicit PageBuffer(std::size_t count, T fill = T{})
      : data_(static_cast<T*>(std::aligned_alloc(kPage, roundedBytes(count)))), size_(count) {
    if (data_ == nullptr) throw std::bad_alloc();
    std::fill_n(data_.get(), count, fill);
  }
  T* data() { return data_.get(); }
  std::size_t size() const { return size_; }

 private:
  static constexpr std::size_t kPage = 4096;
  static std::size_t roundedBytes(std::size_t count) {
    return (count * sizeof(T) + kPage - 1) / kPage * kPage;
  }
  struct Free {
    void operator()(T* p) const { std::free(p); }
  };
  std::unique_ptr<T, Free> data_;
  std::size_t size_;
};

class CopyDriver final : public platform::EndpointProvider {
 public:
  // `largestTransfer` bytes of prepared block and of sink; `usbInformation` is the Dravik's answer
  // to its information request (block count, firmware version).
  CopyDriver(std::size_t largestTransfer, std::array<std::uint8_t, 8> usbInformation);

  std::unique_ptr<platform::Endpoint> open(std::string_view name, std::uint32_t& error) override;

  // What every read delivers, from its first byte on.
  std::uint8_t* prepared() { return prepared_.data(); }

 private:
  class Handle;

  PageBuffer<std::uint8_t> prepared_;
  PageBuffer<std::uint8_t> sink_;
  std::array<std::uint8_t, 8> usbInformation_;
};

// The Dravik's information answer for a block count and a firmware version.
std::array<std::uint8_t, 8> dravikInformation(std::uint8_t blockCount, std::uint32_t firmware);

}  // namespace korax::bench
