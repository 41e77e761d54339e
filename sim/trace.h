// The wire trace: one readable line per driver operation, shared by the virtual device and the
// recording endpoint of the tests, so both speak one format.
//
// Line forms (numbers in decimal unless shown with 0x; words of a register run in 4-digit hex):
//   open \\.\KORAXU0                  close
//   select 4                          (PCI select-port)
//   write 0: 2000 4000 1000 8000      read 4: 1 word          (NT-family file transfers)
//   ioctl-write 0: 1002               ioctl-read 4: 2 words   (95/98 driver transfers)
//   port-write 0x3e0: 1002            port-read 0x3e4: 1 word (direct port access)
//   vendor out 233 value=0 index=0    vendor in 237 value=2 index=0 length=2
//   bulk-write pipe 1: 6 bytes [2000 4000 1000]               bulk-read pipe 0: 512 bytes
//   single out 160 value=58880 index=0 length=1 data=1        (single-byte vendor request)
//   download 4096: 64 bytes           descriptor              reserve   release   ...
//   control 0x12345678 in=4 out=4     (a code without a name)
// A failed operation ends in " -> fail E" (E the last error). A run of identical lines is kept as
// one line followed by " x N".
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace korax::sim {

class Trace {
 public:
  void add(std::string line);
  // Lines in order, runs of identical lines collapsed to "line x N".
  std::vector<std::string> lines() const;
  // All lines, one per text line.
  std::string text() const;
  void clear();

 private:
  struct Entry {
    std::string line;
    std::uint64_t repeat;
  };
  mutable std::mutex mutex_;
  std::vector<Entry> entries_;
};

// Formatting of single operations, in the trace's format.
std::string describeWords(const void* data, std::uint32_t bytes);
// `selectedPort` is the port the endpoint has selected, for the 95/98 word transfers.
// `out` is read only for the data of a bulk write.
std::string describeControl(std::uint32_t code, const void* in, std::uint32_t inLength,
                            const void* out, std::uint32_t outLength, int selectedPort);
std::string describeFileWrite(int port, const void* data, std::uint32_t bytes);
std::string describeFileRead(int port, std::uint32_t bytes);
std::string describePortWrite(std::uint16_t port, const std::uint16_t* words, std::uint32_t count);
std::string describePortRead(std::uint16_t port, std::uint32_t count);
std::string withFailure(std::string line, bool ok, std::uint32_t error);

}  // namespace korax::sim
