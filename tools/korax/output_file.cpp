/*
 * Writes output files in two ways over the host calls of output_file_system. OutputFile sends
 * bytes to the FILE* that system::open chose, and commit() flushes, closes and renames; its errors
 * pass through failed(), which first discards the temporary. PartialStream writes straight into
 * the partial name and counts the bytes that landed, so that a caller can patch or cut the file
 * after a failed write. Its PartialFile member decides by two flags whether the partial stays when
 * the object goes. Both classes use a null file_ as the sign that writing is over.
 */
#include "tools/korax/output_file.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "tools/korax/output_file_system.h"

namespace korax::cli {
namespace system = output_file_system;

bool sameFile(const std::string& first, const std::string& second) {
  namespace fs = std::filesystem;
  std::error_code ignored;
  if (fs::equivalent(first, second, ignored)) return true;
  // Reached when the two are not one existing file, for instance when an output is not there yet.
  // weakly_canonical resolves the part of a path that exists and normalises the rest, so
  // "out/../a.npy" and "a.npy" compare equal.
  const fs::path a = fs::weakly_canonical(fs::absolute(first, ignored), ignored);
  const fs::path b = fs::weakly_canonical(fs::absolute(second, ignored), ignored);
  // A path that could not be resolved comes back empty; without this test two such failures would
  // count as the same file.
  return !a.empty() && a == b;
}

OutputFile::OutputFile(std::string path, Existing existing) : path_(std::move(path)) {
  std::error_code ignored;
  if (existing == Existing::kKeep && std::filesystem::is_regular_file(path_, ignored))
    throw OutputExists(path_ + " exists: give --force to replace it");
  std::string error;
  system::Replacement replacement = system::open(path_, error);
  file_ = replacement.file;
  target_ = std::move(replacement.target);
  temporary_ = std::move(replacement.temporary);
  // The destructor does not run for a constructor that throws, so nothing may be left to clean up
  // here: a null file comes with an empty temporary name.
  if (file_ == nullptr) failed("create", error);
}

OutputFile::~OutputFile() {
  discard();
}

void OutputFile::write(std::span<const std::uint8_t> bytes) {
  if (file_ == nullptr) throw std::logic_error("write to " + path_ + " after commit");
  if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size())
    failed("write", std::strerror(errno));
}

void OutputFile::writeAt(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
  if (file_ == nullptr) throw std::logic_error("write to " + path_ + " after commit");
  // Flushing first brings out errors of earlier appends here, before the position moves.
  if (std::fflush(file_) != 0 || !system::seek(file_, offset, SEEK_SET))
    failed("write", std::strerror(errno));
  write(bytes);
  if (!system::seek(file_, 0, SEEK_END)) failed("write", std::strerror(errno));
}

void OutputFile::commit() {
  if (file_ == nullptr) throw std::logic_error("second commit of " + path_);
  std::string error;
  if (std::fflush(file_) != 0) failed("write", std::strerror(errno));
  // Only a temporary is synced and renamed. A target written in place may be a pipe or a device,
  // where a sync can fail although the bytes went through.
  if (!temporary_.empty() && !system::flushToDisk(file_, error)) failed("write", error);
  const int closed = std::fclose(file_);
  // fclose gives up the stream even when it reports an error, so the pointer is cleared before the
  // check; otherwise discard() would close it a second time.
  file_ = nullptr;
  if (closed != 0) failed("write", std::strerror(errno));
  if (!temporary_.empty() && !system::replace(temporary_, target_, error)) failed("replace", error);
  committed_ = true;
}

// The callers build `reason` from errno before the call, so the closing and removing in discard()
// cannot change the message.
void OutputFile::failed(const char* action, const std::string& reason) {
  discard();
  throw std::runtime_error(std::string("cannot ") + action + " " + path_ + ": " + reason);
}

void OutputFile::discard() {
  if (file_ != nullptr) std::fclose(file_);
  file_ = nullptr;
  // After a successful commit temporary_ still holds the old name, and committed_ is what stops
  // the removal.
  if (!committed_ && !temporary_.empty()) system::remove(temporary_);
  temporary_.clear();
}

std::string partialPath(const std::string& target) {
  return target + ".partial";
}

PartialFile::PartialFile(std::string target, Existing existing)
    : target_(std::move(target)), partial_(partialPath(target_)) {
  std::error_code ignored;
  if (existing == Existing::kKeep && std::filesystem::is_regular_file(target_, ignored))
    throw OutputExists(target_ + " exists: give --force to replace it");
  // Unlike the target, anything at the partial name is refused, not just a regular file.
  if (existing == Existing::kKeep && std::filesystem::exists(partial_, ignored))
    throw OutputExists(partial_ +
                       " exists: the samples of an earlier run that did not finish; keep them "
                       "elsewhere, or give --force to replace them");
}

PartialFile::~PartialFile() {
  if (!placed_ && !recorded_) system::remove(partial_);
}

void PartialFile::place() {
  std::string error;
  if (!system::replace(partial_, target_, error))
    throw std::runtime_error("cannot rename " + partial_ + " to " + target_ + ": " + error);
  // Set only after the rename succeeded; after a failed one the destructor still goes by
  // recorded_.
  placed_ = true;
}

PartialStream::PartialStream(std::string target, Existing existing)
    : partial_(std::move(target), existing) {
  file_ = std::fopen(partial_.path().c_str(), "wb");
  if (file_ == nullptr)
    throw std::runtime_error("cannot create " + partial_.path() + ": " + std::strerror(errno));
  // setvbuf has to come before any other operation on the stream.
  std::setvbuf(file_, nullptr, _IONBF, 0);
}

PartialStream::~PartialStream() {
  // The body runs before partial_ is destroyed, so the file is closed by the time PartialFile may
  // remove it.
  close();
}

void PartialStream::write(std::span<const std::uint8_t> bytes) {
  if (file_ == nullptr) throw std::logic_error("write to " + path() + " after commit");
  if (bytes.empty()) return;
  const std::size_t written = std::fwrite(bytes.data(), 1, bytes.size(), file_);
  // Counted before the check: if 60 of 100 bytes land, size_ grows by 60 and truncate() can cut
  // back to the last whole frame.
  size_ += written;
  if (written != bytes.size()) throw WriteFailure(path(), std::strerror(errno));
}

void PartialStream::writeAt(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
  if (file_ == nullptr) throw std::logic_error("write to " + path() + " after commit");
  // Patches stay inside the file, so size_ needs no update. With 128 bytes written, 28 bytes at
  // offset 100 pass and 29 throw.
  if (offset + bytes.size() > size_) throw std::logic_error("write beyond the end of " + path());
  if (!system::seek(file_, offset, SEEK_SET) ||
      std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size() ||
      !system::seek(file_, 0, SEEK_END))
    throw WriteFailure(path(), std::strerror(errno));
}

void PartialStream::truncate(std::uint64_t size) {
  if (file_ == nullptr) throw std::logic_error("truncation of " + path() + " after commit");
  // Only ever shortens; a size at or past the end leaves the file alone.
  if (size >= size_) return;
  std::string error;
  // Cutting does not move the position, and a write from the old one would leave a gap. A failed
  // truncate fills `error`, a failed seek leaves only errno.
  if (!system::truncate(file_, size, error) || !system::seek(file_, 0, SEEK_END))
    throw WriteFailure(path(), error.empty() ? std::strerror(errno) : error);
  size_ = size;
}

void PartialStream::sync() {
  if (file_ == nullptr) throw std::logic_error("sync of " + path() + " after commit");
  std::string error;
  if (std::fflush(file_) != 0) throw WriteFailure(path(), std::strerror(errno));
  if (!system::flushToDisk(file_, error)) throw WriteFailure(path(), error);
}

void PartialStream::commit() {
  // Throws with the file still open, so the writer can cut it and try again.
  sync();
  const int closed = std::fclose(file_);
  file_ = nullptr;
  if (closed != 0) throw WriteFailure(path(), std::strerror(errno));
  partial_.place();
}

void PartialStream::close() {
  if (file_ != nullptr) std::fclose(file_);
  file_ = nullptr;
}

}  // namespace korax::cli
