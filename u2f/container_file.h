// The container file, opened through the platform's LZ file operations (a compressed file reads
// as its expanded bytes) and closed when it goes out of scope.
#pragma once

#include <cstddef>
#include <cstdint>

namespace korax::u2f {

class ContainerFile {
 public:
  // Opens `fileName` for reading; open() tells whether it succeeded.
  explicit ContainerFile(const char* fileName);
  ~ContainerFile();
  ContainerFile(const ContainerFile&) = delete;
  ContainerFile& operator=(const ContainerFile&) = delete;

  bool open() const { return handle_ >= 0; }
  // Reads up to `length` bytes, as many as the file still has; the count read.
  std::size_t read(void* buffer, std::size_t length);
  // Moves forward by `length` bytes without looking at the result: a skip past the end shows up
  // as a short read afterwards.
  void skip(std::uint64_t length);
  // The number of bytes the file reads as (a compressed file: its expanded length), or -1 when
  // the platform cannot tell. The position stays where it was.
  std::int64_t length();

 private:
  int handle_;
};

}  // namespace korax::u2f
