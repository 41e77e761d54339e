// A file that the tool writes: the bytes go to a temporary file beside the target, which replaces
// the target only when everything has been written and flushed. A failed write (disk full, file
// size limit) or an error thrown on the way leaves the target as it was and no temporary behind.
// A file that is there is replaced only when the user said so (--force).
//
// A recording's samples are the exception (PartialFile, PartialStream): they are written in place
// under a visible name, NAME.partial, so that a run that dies keeps what reached the disk.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>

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

// A write to a recording's file failed (disk full, file size limit): the file keeps what was
// written before, and can still be completed with its whole frames and put in place.
class WriteFailure : public std::runtime_error {
 public:
  WriteFailure(const std::string& path, std::string reason)
      : std::runtime_error("cannot write " + path + ": " + reason), reason_(std::move(reason)) {}
  const std::string& reason() const { return reason_; }  // the system's words

 private:
  std::string reason_;
};

// The name a recording has while it is written: NAME.partial beside NAME.
std::string partialPath(const std::string& target);

// The name and the fate of a recording's file, whatever writes it (a FILE*, or a library that opens
// the file by its name): the writer creates path() and writes it in place; place() renames it to
// the target once it is complete. Abandoned unplaced, it is removed while it holds no frame (the
// device did not open, the user stopped before the run) and kept once it holds one (recorded()),
// as a run that died leaves it. The writer closes the file before this is placed or destroyed.
class PartialFile {
 public:
  // Creates nothing. A regular file at the target with Existing::kKeep throws OutputExists, and
  // so does a partial already there (an earlier run that did not finish) unless replacing.
  PartialFile(std::string target, Existing existing);
  ~PartialFile();
  PartialFile(const PartialFile&) = delete;
  PartialFile& operator=(const PartialFile&) = delete;

  // The file holds a frame: from now on it is kept even when it is not placed.
  void recorded() { recorded_ = true; }
  // Puts the closed partial in place of the target; throws std::runtime_error naming both.
  void place();

  const std::string& path() const { return partial_; }
  const std::string& target() const { return target_; }

 private:
  std::string target_;
  std::string partial_;
  bool recorded_ = false;
  bool placed_ = false;
};

// A recording's partial file written as a byte stream (NPY, CSV). It is unbuffered: a write hands
// its bytes to the system at once, so that a checkpoint's sync covers them and, after a failed
// write, size() is what the file holds. Write errors throw WriteFailure; the file stays writable
// in place (writeAt, truncate) so that its writer can complete it with what it holds.
class PartialStream {
 public:
  // Creates the partial (see PartialFile for what is refused); throws std::runtime_error naming
  // it and the problem.
  PartialStream(std::string target, Existing existing);
  ~PartialStream();
  PartialStream(const PartialStream&) = delete;
  PartialStream& operator=(const PartialStream&) = delete;

  // Appends `bytes`.
  void write(std::span<const std::uint8_t> bytes);
  // Replaces bytes already written, from `offset` on; the next write appends after the end.
  void writeAt(std::uint64_t offset, std::span<const std::uint8_t> bytes);
  // Cuts the file to its first `size` bytes (a part of a frame left by a failed write).
  void truncate(std::uint64_t size);
  // Makes every byte written durable on the disk.
  void sync();
  // Syncs, closes and puts the file in place of the target; throws std::runtime_error.
  void commit();

  void recorded() { partial_.recorded(); }
  std::uint64_t size() const { return size_; }
  const std::string& path() const { return partial_.path(); }

 private:
  void close();

  PartialFile partial_;
  std::FILE* file_ = nullptr;
  std::uint64_t size_ = 0;  // bytes in the file
};

}  // namespace korax::cli
