// The operating-system services the library uses, as one interface.
//
// The library never calls the OS directly: every device open, device control, file transfer,
// tick, sleep, directory query, registry or profile read, LZ file operation and port instruction
// goes through platform::active(), and every look at a caller's pages through caller_memory.h.
// Two implementations exist: win32 (the real Windows calls) and
// hosted (POSIX hosts, with driver endpoints in place of kernel drivers). Each operation mirrors
// one Windows call; its comment says what it returns and whether it sets the last error.
#pragma once

#include <cstddef>
#include <cstdint>

namespace korax::platform {

using Handle = void*;
inline Handle const kInvalidHandle = reinterpret_cast<Handle>(static_cast<std::intptr_t>(-1));

// Platform identifiers of the version query.
inline constexpr std::uint32_t kPlatformWin32s = 0;
inline constexpr std::uint32_t kPlatformWindows9x = 1;
inline constexpr std::uint32_t kPlatformNt = 2;

// How createFile opens a name.
enum class OpenMode {
  kDriverDeleteOnClose,  // read/write, no sharing, existing only, delete-on-close (95/98 VxD)
  kDriverUnbuffered,     // read/write, no sharing, existing only, unbuffered + sequential (NT)
};

// The most formatNumber writes, terminator included (wsprintfA's limit).
inline constexpr std::size_t kFormattedBytes = 1024;

// Origins of lzSeek.
inline constexpr int kSeekSet = 0;
inline constexpr int kSeekCurrent = 1;
inline constexpr int kSeekEnd = 2;

// The driver's registry entries that the library reads, under HKEY_LOCAL_MACHINE: the Dravik
// override and the folder of the firmware files.
inline constexpr const char* kKoraxRegistryKey = "SOFTWARE\\Brennholt\\KORAX Driver";
inline constexpr const char* kForceDravikValue = "ForceDravik";
inline constexpr const char* kKoraxConfigValue = "KoraxConfig";

class Services {
 public:
  virtual ~Services() = default;

  // GetVersionExA: the platform identifier (0 Win32s, 1 Windows 95/98, 2 NT). False on failure.
  virtual bool versionPlatformId(std::uint32_t& platformId) = 0;

  // CreateFileA on a driver device name. kInvalidHandle and a last error on failure.
  virtual Handle createFile(const char* name, OpenMode mode) = 0;
  // DeviceIoControl. Sets *returned (may be null) to the bytes the driver reports; on failure it is
  // left unchanged unless the driver reported a count.
  // False and a last error on failure. Blocks for as long as the device operation takes.
  virtual bool deviceControl(Handle handle, std::uint32_t code, const void* in,
                             std::uint32_t inLength, void* out, std::uint32_t outLength,
                             std::uint32_t* returned) = 0;
  // ReadFile / WriteFile. *done (may be null) gets the bytes moved. False and a last error on
  // failure.
  virtual bool readFile(Handle handle, void* buffer, std::uint32_t length, std::uint32_t* done) = 0;
  virtual bool writeFile(Handle handle, const void* buffer, std::uint32_t length,
                         std::uint32_t* done) = 0;
  // CloseHandle.
  virtual bool closeHandle(Handle handle) = 0;
  // GetLastError of the calling thread.
  virtual std::uint32_t lastError() = 0;

  // GetTickCount (milliseconds, wraps at 2^32) and Sleep.
  virtual std::uint32_t tickCount() = 0;
  virtual void sleep(std::uint32_t milliseconds) = 0;

  // GetCurrentDirectoryA / GetSystemDirectoryA: the length written without the terminator, 0 on
  // failure, or the size needed (terminator included) when `size` is too small.
  virtual std::uint32_t currentDirectory(char* buffer, std::uint32_t size) = 0;
  virtual std::uint32_t systemDirectory(char* buffer, std::uint32_t size) = 0;
  // The access test for reading: whether a file or directory exists at a Windows-style path
  // (backslashes separate; a relative path lies below the current directory).
  virtual bool fileExists(const char* path) = 0;
  // Whether the path names a directory (GetFileAttributesA with the directory attribute).
  virtual bool isDirectory(const char* path) = 0;
  // GetProfileIntA(section, key, default).
  virtual int profileInt(const char* section, const char* key, int defaultValue) = 0;
  // RegOpenKeyExA(HKEY_LOCAL_MACHINE, key) + RegQueryValueExA(value) + RegCloseKey. False when
  // the key or the value is missing or does not fit; else the text (terminated) is in buffer.
  virtual bool registryString(const char* key, const char* value, char* buffer,
                              std::uint32_t size) = 0;

  // wsprintfA with one 32-bit number: `format` has one conversion, %ld (the number in signed
  // decimal) or %lX (its 32 bits in capital hexadecimal), and no other %. `buffer` holds
  // kFormattedBytes. Returns the length written.
  virtual int formatNumber(char* buffer, const char* format, std::int32_t number) = 0;

  // LZOpenFileA for reading: a file handle >= 0, or a negative code on failure. A file in the
  // compressed (SZDD) form reads as its expanded bytes.
  virtual int lzOpen(const char* path) = 0;
  // LZRead: bytes read (0 at the end), negative on failure.
  virtual int lzRead(int file, void* buffer, int count) = 0;
  // LZSeek: the new position, negative on failure.
  virtual std::int32_t lzSeek(int file, std::int32_t offset, int origin) = 0;
  virtual void lzClose(int file) = 0;

  // x86 16-bit string input and output (rep insw / rep outsw) on one port.
  virtual void portReadWords(std::uint16_t port, std::uint16_t* words, std::uint32_t count) = 0;
  virtual void portWriteWords(std::uint16_t port, const std::uint16_t* words,
                              std::uint32_t count) = 0;
};

// The implementation in use: the one a ScopedServices installed, else the native default (win32
// on Windows, hosted configured from the environment elsewhere).
Services& active();

// Installs `services` as the active implementation for its lifetime (tests, tools).
class ScopedServices {
 public:
  explicit ScopedServices(Services& services);
  ~ScopedServices();
  ScopedServices(const ScopedServices&) = delete;
  ScopedServices& operator=(const ScopedServices&) = delete;

 private:
  Services* previous_;
};

}  // namespace korax::platform
