#include "tools/korax/output_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>

namespace korax::cli {
namespace {

// The mode a new file gets from open(): what the umask leaves of rw-rw-rw-.
mode_t newFileMode() {
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

// The temporary file "DIR/.NAME.XXXXXX" beside `target`, opened for writing with `mode`.
std::FILE* createTemporary(const std::filesystem::path& target, mode_t mode,
                           std::string& temporary) {
  std::string name = ".";
  name += target.filename().string();
  name += ".XXXXXX";
  temporary = (target.parent_path() / name).string();
  const int descriptor = mkstemp(temporary.data());
  if (descriptor < 0) {
    temporary.clear();
    return nullptr;
  }
  std::FILE* file = fchmod(descriptor, mode) == 0 ? fdopen(descriptor, "wb") : nullptr;
  if (file == nullptr) {
    const int error = errno;
    close(descriptor);
    unlink(temporary.c_str());
    temporary.clear();
    errno = error;
  }
  return file;
}

}  // namespace

OutputFile::OutputFile(std::string path) : path_(std::move(path)) {
  struct stat existing {};
  const bool exists = stat(path_.c_str(), &existing) == 0;
  if (exists && !S_ISREG(existing.st_mode)) {
    file_ = std::fopen(path_.c_str(), "wb");
    if (file_ == nullptr) failed("create", errno);
    return;
  }
  // A symbolic link stays a link: the file it points to is the one replaced.
  std::error_code ignored;
  const std::filesystem::path target =
      exists ? std::filesystem::canonical(path_, ignored) : std::filesystem::path(path_);
  target_ = target.empty() ? path_ : target.string();
  // A replaced file keeps its permissions.
  const mode_t mode = exists ? existing.st_mode & 07777 : newFileMode();
  file_ = createTemporary(target_, mode, temporary_);
  if (file_ == nullptr) failed("create", errno);
}

OutputFile::~OutputFile() {
  discard();
}

void OutputFile::write(std::span<const std::uint8_t> bytes) {
  if (file_ == nullptr) throw std::logic_error("write to " + path_ + " after commit");
  if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size())
    failed("write", errno);
}

void OutputFile::writeAt(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
  if (file_ == nullptr) throw std::logic_error("write to " + path_ + " after commit");
  if (std::fflush(file_) != 0 || fseeko(file_, static_cast<off_t>(offset), SEEK_SET) != 0)
    failed("write", errno);
  write(bytes);
  if (fseeko(file_, 0, SEEK_END) != 0) failed("write", errno);
}

void OutputFile::commit() {
  if (file_ == nullptr) throw std::logic_error("second commit of " + path_);
  // Errors of delayed allocation (disk full on some file systems) show up at fsync or close.
  if (std::fflush(file_) != 0 || (!temporary_.empty() && fsync(fileno(file_)) != 0))
    failed("write", errno);
  const int closed = std::fclose(file_);
  file_ = nullptr;
  if (closed != 0) failed("write", errno);
  if (!temporary_.empty() && std::rename(temporary_.c_str(), target_.c_str()) != 0)
    failed("replace", errno);
  committed_ = true;
}

void OutputFile::failed(const char* action, int error) {
  discard();
  throw std::runtime_error(std::string("cannot ") + action + " " + path_ + ": " +
                           std::strerror(error));
}

void OutputFile::discard() {
  if (file_ != nullptr) std::fclose(file_);
  file_ = nullptr;
  if (!committed_ && !temporary_.empty()) unlink(temporary_.c_str());
  temporary_.clear();
}

}  // namespace korax::cli
