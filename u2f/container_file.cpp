/*
 * Wraps a platform file handle whose reads and seeks are limited to 32-bit amounts, and splits
 * larger requests into parts. The handle is fixed at construction and -1 stands for a file that is
 * not open, so open() has to be checked before the other calls. Reads and skips share the
 * platform's file position.
 */
#include "u2f/container_file.h"

#include <algorithm>

#include "platform/platform.h"

namespace korax::u2f {
namespace {

// The LZ interface moves at most an int per call.
constexpr std::size_t kLargestRead = 1 << 30;

}  // namespace

ContainerFile::ContainerFile(const char* fileName)
    : handle_(fileName == nullptr ? -1 : platform::active().lzOpen(fileName)) {}

ContainerFile::~ContainerFile() {
  if (open()) platform::active().lzClose(handle_);
}

std::size_t ContainerFile::read(void* buffer, std::size_t length) {
  std::size_t done = 0;
  while (done < length) {
    const auto part = static_cast<int>(std::min(length - done, kLargestRead));
    const int got = platform::active().lzRead(handle_, static_cast<char*>(buffer) + done, part);
    // Zero and negative results both end the loop, so the caller sees an error only as a count
    // below `length`.
    if (got <= 0) break;
    done += static_cast<std::size_t>(got);
  }
  return done;
}

void ContainerFile::skip(std::uint64_t length) {
  while (length > 0) {
    const auto part = static_cast<std::int32_t>(std::min<std::uint64_t>(length, kLargestRead));
    platform::active().lzSeek(handle_, part, platform::kSeekCurrent);
    length -= static_cast<std::uint64_t>(part);
  }
}

std::int64_t ContainerFile::length() {
  platform::Services& lz = platform::active();
  // A seek by zero from the current place moves nothing and returns the position, which is needed
  // to come back after the seek to the end.
  const std::int32_t here = lz.lzSeek(handle_, 0, platform::kSeekCurrent);
  const std::int32_t end = lz.lzSeek(handle_, 0, platform::kSeekEnd);
  if (here < 0 || end < 0 || lz.lzSeek(handle_, here, platform::kSeekSet) != here) return -1;
  return end;
}

}  // namespace korax::u2f
