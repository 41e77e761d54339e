#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "tools/korax/output_file_system.h"

namespace korax::cli::output_file_system {
namespace {

// The system's text for the last Win32 error.
std::string lastErrorText() {
  const DWORD code = GetLastError();
  char text[256] = {};
  const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                      nullptr, code, 0, text, sizeof text, nullptr);
  std::string message(text, length);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                              message.back() == '.' || message.back() == ' '))
    message.pop_back();
  return message.empty() ? "error " + std::to_string(code) : message;
}

// Whether `path` names something other than a file on a disk (NUL, CON, a named pipe): that is
// written in place, since it cannot be replaced.
bool isDevice(const std::string& path) {
  const HANDLE handle = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  const bool device = GetFileType(handle) != FILE_TYPE_DISK;
  CloseHandle(handle);
  return device;
}

// A new file "DIR\.NAME.PID.N" beside `target`, created exclusively so that no other file is
// taken over; the process id keeps programs apart, the count the files of one program, and a name
// already taken (left by an earlier process of the same id) is passed over for the next count.
HANDLE createTemporary(const std::filesystem::path& target, std::string& temporary) {
  static unsigned count = 0;
  std::string stem = ".";
  stem += target.filename().string();
  stem += '.';
  stem += std::to_string(GetCurrentProcessId());
  stem += '.';
  for (int attempt = 0; attempt < 100; ++attempt) {
    temporary = (target.parent_path() / (stem + std::to_string(count++))).string();
    const HANDLE handle = CreateFileA(temporary.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                      CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_EXISTS) return handle;
  }
  return INVALID_HANDLE_VALUE;
}

}  // namespace

Replacement open(const std::string& path, std::string& error) {
  Replacement replacement;
  replacement.target = path;
  if (isDevice(path)) {
    replacement.file = std::fopen(path.c_str(), "wb");
    if (replacement.file == nullptr) error = std::strerror(errno);
    return replacement;
  }
  const HANDLE handle = createTemporary(path, replacement.temporary);
  if (handle == INVALID_HANDLE_VALUE) {
    error = lastErrorText();
    replacement.temporary.clear();
    return replacement;
  }
  const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_BINARY);
  if (descriptor < 0) CloseHandle(handle);
  replacement.file = descriptor < 0 ? nullptr : _fdopen(descriptor, "wb");
  if (replacement.file == nullptr) {
    error = std::strerror(errno);
    if (descriptor >= 0) _close(descriptor);
    DeleteFileA(replacement.temporary.c_str());
    replacement.temporary.clear();
  }
  return replacement;
}

bool seek(std::FILE* file, std::uint64_t offset, int whence) {
  return _fseeki64(file, static_cast<long long>(offset), whence) == 0;
}

bool flushToDisk(std::FILE* file, std::string& error) {
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
  if (FlushFileBuffers(handle)) return true;
  error = lastErrorText();
  return false;
}

bool truncate(std::FILE* file, std::uint64_t size, std::string& error) {
  const errno_t result = _chsize_s(_fileno(file), static_cast<long long>(size));
  if (result == 0) return true;
  error = std::strerror(result);
  return false;
}

bool replace(const std::string& temporary, const std::string& target, std::string& error) {
  if (MoveFileExA(temporary.c_str(), target.c_str(),
                  MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return true;
  error = lastErrorText();
  return false;
}

void remove(const std::string& temporary) {
  DeleteFileA(temporary.c_str());
}

}  // namespace korax::cli::output_file_system
