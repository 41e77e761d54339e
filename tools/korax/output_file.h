// A file that the tool writes: the bytes go to a temporary file beside the target, which replaces
// the target only when everything has been written and flushed. A failed write (disk full, file
// size limit) or an error thrown on the way leaves the target as it was and no temporary behind.
// A file that is there is replaced only when the user said so (--force).
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <stdexcept>
#include <string>

namespace korax::cli {

// What an output does with a file already at its path: keep it (and refuse to write) or replace it.
enum class Existing { kKeep, kReplace };

// The target exists and is to be kept: a slip of the user's, refused like a wrong argument.
class OutputExists : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Whether two paths name one file: equal once made absolute with their links resolved, or one
// existing file under two names (a hard link).
bool sameFile(const std::string& first, const std::string& second);

class OutputFile {
 public:
  // Creates the temporary file next to `path`. A target that exists and is not a regular file (a
  // device such as /dev/stdout, a pipe) is written in place instead, since it cannot be replaced.
  // A regular file there with Existing::kKeep throws OutputExists; other problems throw
  // std::runtime_error naming the file and the problem.
  OutputFile(std::string path, Existing existing);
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
