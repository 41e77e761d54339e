// The LZ file operations of the hosted platform: files read forward as a byte stream, a plain file
// as itself and a file in the SZDD compressed form as its expanded bytes.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace korax::platform {

// One open LZ file: a forward byte stream with relative seeks.
class LzStream {
 public:
  virtual ~LzStream() = default;
  // Bytes read, 0 at the end, negative on failure.
  virtual int read(void* buffer, int count) = 0;
  // New position, negative on failure.
  virtual std::int32_t seek(std::int32_t offset, int origin) = 0;
};

// Opens a file as a plain stream, or as an expanding stream when it starts with the SZDD magic.
// Null when the file cannot be opened or its compressed form cannot be expanded.
std::unique_ptr<LzStream> openLzStream(const char* path);

// Whether `bytes` start with the SZDD magic.
bool isSzdd(const std::uint8_t* bytes, std::size_t length);
// Expands the SZDD file `path` into `expanded` (libmspack); false when it cannot be read or its
// header is not sound. Expansion runs to the end of the compressed data, as the Windows LZ
// interface does, whatever length the header states.
bool expandSzdd(const char* path, std::vector<std::uint8_t>& expanded);

// The table of open LZ files behind the small integer handles of lzOpen.
class LzFiles {
 public:
  int open(const char* path);
  int read(int file, void* buffer, int count);
  std::int32_t seek(int file, std::int32_t offset, int origin);
  void close(int file);

 private:
  std::mutex mutex_;
  std::map<int, std::unique_ptr<LzStream>> files_;
  int next_ = 1;
};

}  // namespace korax::platform
