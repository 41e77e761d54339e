// The wire trace: one readable line per driver operation, shared by the hosted platform
// (KORAX_TRACE), the virtual device and the recording endpoint of the tests, so all speak one
// format.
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
//   plug-in /path/x.so: loaded, ABI version 1                 (first line of a KORAX_TRACE file)
//   plug-in /path/x.so: not loaded: REASON                    plug-in none
// A failed operation ends in " -> fail E" (E the last error). A run of identical lines is kept as
// one line followed by " x N".
#pragma once

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace korax::platform {

struct DriverPluginStatus;

class Trace {
 public:
  Trace() = default;
  // A trace kept in `file` (taken over and closed by the destructor) rather than in memory. Each
  // line is written and flushed as it comes, so the file shows the last operation even when the
  // program stops there; only the run in progress is held, to count its repeats.
  explicit Trace(std::FILE* file);
  ~Trace();
  Trace(const Trace&) = delete;
  Trace& operator=(const Trace&) = delete;

  void add(std::string line);
  // Lines in order, runs of identical lines collapsed to "line x N" (of a file trace: the run in
  // progress).
  std::vector<std::string> lines() const;
  // All lines, one per text line.
  std::string text() const;
  // The lines added since the last clear, each repeat of a collapsed run counted: the number of
  // driver operations a call made.
  std::uint64_t operations() const;
  void clear();

 private:
  struct Entry {
    std::string line;
    std::uint64_t repeat;
  };
  static std::string collapsed(const Entry& entry);
  void endRunInFile();

  mutable std::mutex mutex_;
  std::vector<Entry> entries_;
  std::uint64_t added_ = 0;
  std::FILE* file_ = nullptr;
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
std::string describePlugin(const DriverPluginStatus& plugin);

}  // namespace korax::platform
