/*
 * Records operations as text lines and builds those lines from control codes and buffers.
 * Consecutive equal lines fold into one entry with a repeat count. Without a file, the entries
 * pile up in memory for lines() and text(); with one, memory holds just the run in progress, whose
 * count and line end are written when a different line, clear() or the destructor ends it. The
 * describe functions touch none of this state and only return strings.
 */
#include "platform/trace.h"

#include <cstdio>
#include <cstring>

#include "common/little_endian.h"
#include "platform/plugin_provider.h"
#include "protocol/driver_codes.h"

namespace korax::platform {
namespace {

using namespace korax;

// Up to 16 words print in full; 17 print as the first 8 followed by " ... (17 words)".
constexpr std::uint32_t kWordsShownInFull = 16;
constexpr std::uint32_t kWordsShownWhenLong = 8;

// Text beyond 159 characters is cut off, so parts of open length, such as paths and word dumps,
// are appended to the result instead of passed through here.
std::string format(const char* pattern, auto... values) {
  char buffer[160];
  std::snprintf(buffer, sizeof buffer, pattern, values...);
  return buffer;
}

std::uint16_t wordAt(const void* data, std::uint32_t index) {
  std::uint16_t word;
  // Copying avoids an unaligned 16-bit read, since the buffer may start at any address.
  std::memcpy(&word, static_cast<const std::uint8_t*>(data) + 2 * index, 2);
  return word;
}

std::string wordCount(std::uint32_t count) {
  return format("%u word%s", count, count == 1 ? "" : "s");
}

// PCI and USB codes for the same operation share a name. Null tells describeControl to print the
// raw code instead.
const char* nameOf(std::uint32_t code) {
  switch (code) {
    case kPciReserve:
    case kUsbReserve:
      return "reserve";
    case kPciRelease:
    case kUsbRelease:
      return "release";
    case kPciVersion:
    case kUsbVersion:
      return "driver-version";
    case kPciConfigRead:
      return "config-read";
    case kPciConfigWrite:
      return "config-write";
    case kPciAllocate:
    case kUsbAllocate:
      return "allocate";
    case kPciFree:
    case kUsbFree:
      return "free";
    case kUsbDescriptor:
      return "descriptor";
    default:
      return nullptr;
  }
}

// Reads up to byte 9, so the caller must have checked for 10 bytes. Bytes 34 12 at offset 6 print
// as value=4660.
std::string describeVendorRequest(const std::uint8_t* block, std::uint32_t dataLength) {
  std::string line = format("vendor %s %u value=%u index=%u", block[0] == 1 ? "in" : "out",
                            block[4], loadLittleEndian16(block + 6), loadLittleEndian16(block + 8));
  if (dataLength > 0) line += format(" length=%u", dataLength);
  return line;
}

// Also needs 10 bytes, but the layout differs from the vendor request: the direction is in byte 8
// and the data in byte 9.
std::string describeSingleByteRequest(const std::uint8_t* block) {
  return format("single %s %u value=%u index=%u length=%u data=%u", block[8] == 1 ? "in" : "out",
                block[0], loadLittleEndian16(block + 2), loadLittleEndian16(block + 4),
                loadLittleEndian16(block + 6), block[9]);
}

}  // namespace

Trace::Trace(std::FILE* file) : file_(file) {}

// The trace owns its file: the last run still lacks its line end, so that is written before
// closing.
Trace::~Trace() {
  if (file_ == nullptr) return;
  endRunInFile();
  std::fclose(file_);
}

std::string Trace::collapsed(const Entry& entry) {
  if (entry.repeat == 1) return entry.line;
  return entry.line + format(" x %llu", static_cast<unsigned long long>(entry.repeat));
}

// Ends the line in progress in the file with its repeat count; the caller holds the lock.
void Trace::endRunInFile() {
  if (entries_.empty()) return;
  // With a file in use this is the sole entry, and add has already written its text; only the
  // count and line end remain. Three equal lines thus end in " x 3".
  const Entry& run = entries_.back();
  const std::string end =
      run.repeat == 1 ? "\n" : format(" x %llu\n", static_cast<unsigned long long>(run.repeat));
  std::fputs(end.c_str(), file_);
  std::fflush(file_);
  entries_.clear();
}

void Trace::add(std::string line) {
  std::lock_guard lock(mutex_);
  // Counted before folding, so operations() includes repeats.
  ++added_;
  // Only the latest entry is compared: A, A, B, A gives "A x 2", "B" and "A".
  if (!entries_.empty() && entries_.back().line == line) {
    ++entries_.back().repeat;
    return;
  }
  if (file_ != nullptr) {
    endRunInFile();
    // Written without a line end, because the repeat count may still have to follow on the same
    // line. The flush makes the operation visible before its run is over.
    std::fputs(line.c_str(), file_);
    std::fflush(file_);
  }
  entries_.push_back({std::move(line), 1});
}

std::vector<std::string> Trace::lines() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> result;
  result.reserve(entries_.size());
  for (const Entry& entry : entries_) result.push_back(collapsed(entry));
  return result;
}

// Takes no lock itself, since lines() does so and returns copies.
std::string Trace::text() const {
  std::string text;
  for (const std::string& line : lines()) text += line + "\n";
  return text;
}

std::uint64_t Trace::operations() const {
  std::lock_guard lock(mutex_);
  return added_;
}

void Trace::clear() {
  std::lock_guard lock(mutex_);
  // Lines already in the file stay there; only the run in progress is finished, so the next line
  // starts on a fresh row.
  if (file_ != nullptr) endRunInFile();
  entries_.clear();
  added_ = 0;
}

std::string describeWords(const void* data, std::uint32_t bytes) {
  // An odd last byte is left out: 5 bytes show as 2 words.
  const std::uint32_t count = bytes / 2;
  const std::uint32_t shown = count <= kWordsShownInFull ? count : kWordsShownWhenLong;
  std::string text;
  for (std::uint32_t i = 0; i < shown; ++i) {
    if (i > 0) text += ' ';
    text += format("%04x", wordAt(data, i));
  }
  if (shown < count) text += format(" ... (%u words)", count);
  return text;
}

// Each case checks inLength before it reads fields from the input block. A short block gives "?"
// for select, vendor and single requests, and 0 for the pipe or download number.
std::string describeControl(std::uint32_t code, const void* in, std::uint32_t inLength,
                            const void* out, std::uint32_t outLength, int selectedPort) {
  const auto* bytes = static_cast<const std::uint8_t*>(in);
  switch (code) {
    case kPciSelectPort:
      return inLength >= 4 ? format("select %d", static_cast<int>(loadLittleEndian32(bytes)))
                           : "select ?";
    case kPciWriteWords:
      return "ioctl-" + describeFileWrite(selectedPort, in, inLength);
    case kPciReadWords:
      return "ioctl-" + describeFileRead(selectedPort, outLength);
    case kUsbVendorRequest:
      return inLength >= 10 ? describeVendorRequest(bytes, outLength) : "vendor ?";
    case kUsbBulkRead:
      return format("bulk-read pipe %u: %u bytes", inLength >= 4 ? loadLittleEndian32(bytes) : 0,
                    outLength);
    // The bytes being sent are in `out` for this code, not in `in`; a null `out` prints empty
    // brackets.
    case kUsbBulkWrite:
      // The data goes to a device register: show its words as a file write does.
      return format("bulk-write pipe %u: %u bytes [", inLength >= 4 ? loadLittleEndian32(bytes) : 0,
                    outLength) +
             (out != nullptr ? describeWords(out, outLength) : std::string()) + "]";
    case kUsbSingleByteRequest:
      return inLength >= 10 ? describeSingleByteRequest(bytes) : "single ?";
    case kUsbDownload:
      return format("download %u: %u bytes", inLength >= 2 ? loadLittleEndian16(bytes) : 0,
                    outLength);
    default:
      break;
  }
  if (const char* name = nameOf(code)) return name;
  return format("control 0x%08X in=%u out=%u", code, inLength, outLength);
}

std::string describeFileWrite(int port, const void* data, std::uint32_t bytes) {
  return format("write %d: ", port) + describeWords(data, bytes);
}

std::string describeFileRead(int port, std::uint32_t bytes) {
  return format("read %d: ", port) + wordCount(bytes / 2);
}

std::string describePortWrite(std::uint16_t port, const std::uint16_t* words, std::uint32_t count) {
  // describeWords takes a length in bytes, hence the doubling.
  return format("port-write 0x%x: ", port) + describeWords(words, count * 2);
}

std::string describePortRead(std::uint16_t port, std::uint32_t count) {
  return format("port-read 0x%x: ", port) + wordCount(count);
}

// The suffix is part of the line, so a failed operation does not fold into a run of successful
// ones, nor do failures with different errors.
std::string withFailure(std::string line, bool ok, std::uint32_t error) {
  if (!ok) line += format(" -> fail %u", error);
  return line;
}

std::string describePlugin(const DriverPluginStatus& plugin) {
  // Tested first, because without a named plug-in there is no path or reason to print.
  if (plugin.given.empty()) return "plug-in none";
  const std::string line = "plug-in " + plugin.path + ": ";
  if (!plugin.loaded) return line + "not loaded: " + plugin.reason;
  return line + format("loaded, ABI version %u", plugin.abiVersion);
}

}  // namespace korax::platform
