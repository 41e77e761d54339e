/*
 * Reads a file into memory in 64 KiB blocks, checking the caller's limit after each one, and
 * returns a problem text that is empty on success.
 */
#include "tools/korax/input_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

namespace korax::cli {

std::string readFile(const char* path, std::vector<std::uint8_t>& bytes, std::size_t limit) {
  // Closes the file on every return path; unique_ptr does not call fclose for a null pointer.
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path, "rb"), std::fclose);
  struct stat status {};
  if (!file || fstat(fileno(file.get()), &status) != 0) return std::strerror(errno);
  // On Linux, fopen can open a directory for reading, so it needs its own test.
  if (S_ISDIR(status.st_mode)) return "it is a directory";
  std::uint8_t block[64 * 1024];
  // A count of 0 means the end or an error alike, hence the ferror test after the loop.
  while (const std::size_t got = std::fread(block, 1, sizeof block, file.get())) {
    bytes.insert(bytes.end(), block, block + got);
    // Exactly `limit` bytes pass. Bytes already in the vector on entry count too, since the data
    // is appended.
    if (bytes.size() > limit) return "it holds more than " + std::to_string(limit) + " bytes";
  }
  if (std::ferror(file.get())) return std::strerror(errno);
  return "";
}

}  // namespace korax::cli
