// A file that the tool writes: the bytes go to a temporary file beside the target, which replaces
// the target only when everything has been written and flushed. A failed write (disk full, file
// size limit) or an error thrown on the way leaves the target as it was and no temporary behind.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

namespace korax::cli {

class OutputFile {
 public:
  // Creates the temporary file next to `path`. A target that exists and is not a regular file (a
  // device such as /dev/stdout, a pipe) is written in place instead, since it cannot be replaced.
  // Throws std::runtime_error naming the file and the problem.
  explicit OutputFile(std::string path);
  // Removes the temporary file unless commit() has succeeded.
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Appends `bytes`; throws std::runtime_error naming the file and the problem.
  void write(std::span<const std::uint8_t> bytes);
  // Replaces bytes already written, from `offset` on, and goes on appending after the end: for a
  // header whose content is known only at the end. Throws std::runtime_error naming the file and
  // the problem (a target written in place that cannot seek, such as a pipe, among them).
  void writeAt(std::uint64_t offset, std::span<const std::uint8_t> bytes);
  // Flushes the bytes to the disk and puts the file in place of the target; throws
  // std::runtime_error naming the file and the problem, and the target is then unchanged.
  void commit();

  const std::string& path() const { return path_; }

 private:
  [[noreturn]] void failed(const char* action, const std::string& reason);
  void discard();

  std::string path_;       // the target, as the user named it
  std::string target_;     // the file that the temporary replaces
  std::string temporary_;  // empty when the target is written in place
  std::FILE* file_ = nullptr;
  bool committed_ = false;
};

}  // namespace korax::cli
