// The win32 platform: the platform services as the real Windows calls.
//
// Compiled only for Windows. Each operation is the one Windows call its interface comment in
// platform.h names; results and last errors are Windows' own, untouched.
#pragma once

#include "platform/platform.h"

namespace korax::platform {

class Win32Platform : public Services {
 public:
  bool versionPlatformId(std::uint32_t& platformId) override;
  Handle createFile(const char* name, OpenMode mode) override;
  bool deviceControl(Handle handle, std::uint32_t code, const void* in, std::uint32_t inLength,
                     void* out, std::uint32_t outLength, std::uint32_t* returned) override;
  bool readFile(Handle handle, void* buffer, std::uint32_t length, std::uint32_t* done) override;
  bool writeFile(Handle handle, const void* buffer, std::uint32_t length,
                 std::uint32_t* done) override;
  bool closeHandle(Handle handle) override;
  std::uint32_t lastError() override;
  std::uint32_t tickCount() override;
  void sleep(std::uint32_t milliseconds) override;
  std::uint32_t currentDirectory(char* buffer, std::uint32_t size) override;
  std::uint32_t systemDirectory(char* buffer, std::uint32_t size) override;
  bool fileExists(const char* path) override;
  bool isDirectory(const char* path) override;
  int profileInt(const char* section, const char* key, int defaultValue) override;
  bool registryString(const char* key, const char* value, char* buffer,
                      std::uint32_t size) override;
  int formatNumber(char* buffer, const char* format, std::int32_t number) override;
  int lzOpen(const char* path) override;
  int lzRead(int file, void* buffer, int count) override;
  std::int32_t lzSeek(int file, std::int32_t offset, int origin) override;
  void lzClose(int file) override;
  void portReadWords(std::uint16_t port, std::uint16_t* words, std::uint32_t count) override;
  void portWriteWords(std::uint16_t port, const std::uint16_t* words, std::uint32_t count) override;
};

// The process's win32 platform: the native default on Windows, and the LZ interface behind the
// hosted platform's LZ files there.
Win32Platform& win32Platform();

}  // namespace korax::platform
