#include "platform/win32_platform.h"

// windows.h first: the LZ interface's header relies on its types.
#include <windows.h>
//
#include <lzexpand.h>

#include <cstddef>

namespace korax::platform {
namespace {

DWORD createFlags(OpenMode mode) {
  switch (mode) {
    case OpenMode::kDriverDeleteOnClose:
      return FILE_FLAG_DELETE_ON_CLOSE;
    case OpenMode::kDriverUnbuffered:
      return FILE_FLAG_NO_BUFFERING | FILE_FLAG_SEQUENTIAL_SCAN;
  }
  return 0;
}

// The value as a terminated text in `buffer`. RegQueryValueExA stores a string value's bytes as
// they were written, which need not end with a terminator: one is added when there is room, and
// a value that fills the buffer without one does not fit.
bool queryText(HKEY key, const char* value, char* buffer, std::uint32_t size) {
  DWORD type = 0;
  DWORD length = size;
  if (RegQueryValueExA(key, value, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &length) !=
      ERROR_SUCCESS)
    return false;
  if (type != REG_SZ && type != REG_EXPAND_SZ) return false;
  if (length > 0 && buffer[length - 1] == '\0') return true;
  if (length >= size) return false;
  buffer[length] = '\0';
  return true;
}

bool readRegistryText(REGSAM view, const char* key, const char* value, char* buffer,
                      std::uint32_t size) {
  HKEY opened = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key, 0, KEY_QUERY_VALUE | view, &opened) != ERROR_SUCCESS)
    return false;
  const bool found = queryText(opened, value, buffer, size);
  RegCloseKey(opened);
  return found;
}

}  // namespace

bool Win32Platform::versionPlatformId(std::uint32_t& platformId) {
  OSVERSIONINFOA version{};
  version.dwOSVersionInfoSize = sizeof version;
  if (!GetVersionExA(&version)) return false;
  platformId = version.dwPlatformId;
  return true;
}

Handle Win32Platform::createFile(const char* name, OpenMode mode) {
  return CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                     createFlags(mode), nullptr);
}

bool Win32Platform::deviceControl(Handle handle, std::uint32_t code, const void* in,
                                  std::uint32_t inLength, void* out, std::uint32_t outLength,
                                  std::uint32_t* returned) {
  DWORD bytes = 0;
  const bool ok = DeviceIoControl(handle, code, const_cast<void*>(in), inLength, out, outLength,
                                  &bytes, nullptr) != 0;
  // As the interface promises: a failure leaves the caller's count unless the driver gave one.
  if (returned != nullptr && (ok || bytes != 0)) *returned = bytes;
  return ok;
}

bool Win32Platform::readFile(Handle handle, void* buffer, std::uint32_t length,
                             std::uint32_t* done) {
  DWORD bytes = 0;
  const bool ok = ReadFile(handle, buffer, length, &bytes, nullptr) != 0;
  if (done != nullptr) *done = bytes;
  return ok;
}

bool Win32Platform::writeFile(Handle handle, const void* buffer, std::uint32_t length,
                              std::uint32_t* done) {
  DWORD bytes = 0;
  const bool ok = WriteFile(handle, buffer, length, &bytes, nullptr) != 0;
  if (done != nullptr) *done = bytes;
  return ok;
}

bool Win32Platform::closeHandle(Handle handle) {
  return CloseHandle(handle) != 0;
}

std::uint32_t Win32Platform::lastError() {
  return GetLastError();
}

std::uint32_t Win32Platform::tickCount() {
  return GetTickCount();
}

void Win32Platform::sleep(std::uint32_t milliseconds) {
  Sleep(milliseconds);
}

std::uint32_t Win32Platform::currentDirectory(char* buffer, std::uint32_t size) {
  return GetCurrentDirectoryA(size, buffer);
}

std::uint32_t Win32Platform::systemDirectory(char* buffer, std::uint32_t size) {
  return GetSystemDirectoryA(buffer, size);
}

bool Win32Platform::fileExists(const char* path) {
  return path != nullptr && GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES;
}

bool Win32Platform::isDirectory(const char* path) {
  if (path == nullptr) return false;
  const DWORD attributes = GetFileAttributesA(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

int Win32Platform::profileInt(const char* section, const char* key, int defaultValue) {
  return static_cast<int>(GetProfileIntA(section, key, defaultValue));
}

int Win32Platform::formatNumber(char* buffer, const char* format, std::int32_t number) {
  return wsprintfA(buffer, format, static_cast<long>(number));
}

// The process's own view of the registry first. A 32-bit program on 64-bit Windows sees the
// 32-bit view of SOFTWARE, while a driver package's installer or an administrator's `reg add`
// may have written the 64-bit one (and the other way round): the other view is asked second.
bool Win32Platform::registryString(const char* key, const char* value, char* buffer,
                                   std::uint32_t size) {
  if (key == nullptr || value == nullptr || buffer == nullptr || size == 0) return false;
#if defined(_WIN64)
  constexpr REGSAM kOtherView = KEY_WOW64_32KEY;
#else
  constexpr REGSAM kOtherView = KEY_WOW64_64KEY;
#endif
  return readRegistryText(0, key, value, buffer, size) ||
         readRegistryText(kOtherView, key, value, buffer, size);
}

int Win32Platform::lzOpen(const char* path) {
  if (path == nullptr) return LZERROR_BADINHANDLE;
  OFSTRUCT info{};
  return LZOpenFileA(const_cast<char*>(path), &info, OF_READ);
}

int Win32Platform::lzRead(int file, void* buffer, int count) {
  return LZRead(file, static_cast<char*>(buffer), count);
}

std::int32_t Win32Platform::lzSeek(int file, std::int32_t offset, int origin) {
  return LZSeek(file, offset, origin);
}

void Win32Platform::lzClose(int file) {
  LZClose(file);
}

// The direct back-end's string instructions, for Win32s (platform identifier 0), where a program
// may address the card's I/O ports itself. The NT family and Windows 95/98 report another
// identifier, so the library never runs them there (they would raise a privileged-instruction
// exception in user mode). x86-64 has the same instructions; a 64-bit program never sees
// identifier 0 (there is no 64-bit Win32s), so there too they stay unreached. Processors without
// port instructions read a floating bus (all ones) and write nothing.
void Win32Platform::portReadWords(std::uint16_t port, std::uint16_t* words, std::uint32_t count) {
#if defined(__i386__) || defined(__x86_64__)
  std::size_t left = count;  // rep counts in the full register (rcx on x86-64)
  asm volatile("rep insw" : "+D"(words), "+c"(left) : "d"(port) : "memory");
#else
  (void)port;
  for (std::uint32_t i = 0; i < count; ++i) words[i] = 0xFFFF;
#endif
}

void Win32Platform::portWriteWords(std::uint16_t port, const std::uint16_t* words,
                                   std::uint32_t count) {
#if defined(__i386__) || defined(__x86_64__)
  std::size_t left = count;
  asm volatile("rep outsw" : "+S"(words), "+c"(left) : "d"(port) : "memory");
#else
  (void)port;
  (void)words;
  (void)count;
#endif
}

Win32Platform& win32Platform() {
  static Win32Platform platform;
  return platform;
}

}  // namespace korax::platform
