#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "tools/korax/output_file_system.h"

namespace korax::cli::output_file_system {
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

Replacement open(const std::string& path, std::string& error) {
  Replacement replacement;
  struct stat existing {};
  const bool exists = stat(path.c_str(), &existing) == 0;
  if (exists && !S_ISREG(existing.st_mode)) {
    replacement.target = path;
    replacement.file = std::fopen(path.c_str(), "wb");
    if (replacement.file == nullptr) error = std::strerror(errno);
    return replacement;
  }
  // A symbolic link stays a link: the file it points to is the one replaced.
  std::error_code ignored;
  const std::filesystem::path target =
      exists ? std::filesystem::canonical(path, ignored) : std::filesystem::path(path);
  replacement.target = target.empty() ? path : target.string();
  // A replaced file keeps its permissions.
  const mode_t mode = exists ? existing.st_mode & 07777 : newFileMode();
  replacement.file = createTemporary(replacement.target, mode, replacement.temporary);
  if (replacement.file == nullptr) error = std::strerror(errno);
  return replacement;
}

bool seek(std::FILE* file, std::uint64_t offset, int whence) {
  return fseeko(file, static_cast<off_t>(offset), whence) == 0;
}

bool flushToDisk(std::FILE* file, std::string& error) {
  // Errors of delayed allocation (disk full on some file systems) show up at fsync or close.
  if (fsync(fileno(file)) == 0) return true;
  error = std::strerror(errno);
  return false;
}

bool truncate(std::FILE* file, std::uint64_t size, std::string& error) {
  if (ftruncate(fileno(file), static_cast<off_t>(size)) == 0) return true;
  error = std::strerror(errno);
  return false;
}

bool replace(const std::string& temporary, const std::string& target, std::string& error) {
  if (std::rename(temporary.c_str(), target.c_str()) == 0) return true;
  error = std::strerror(errno);
  return false;
}

void remove(const std::string& temporary) {
  unlink(temporary.c_str());
}

}  // namespace korax::cli::output_file_system
