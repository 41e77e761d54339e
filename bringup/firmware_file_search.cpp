#include "bringup/firmware_file_search.h"

#include <cstring>
#include <initializer_list>
#include <string_view>

#include "platform/platform.h"

namespace korax {
namespace {

constexpr std::uint32_t kSystemDirectoryChars = 260;

// Joins `parts` into `path` and applies the access test; a candidate longer than the buffer is
// never formed. A directory passes the access test but is no firmware file: taking it would end
// the search there, and a value that names the directory would never reach the file inside it.
bool candidateExists(char (&path)[kFirmwarePathBytes],
                     std::initializer_list<std::string_view> parts) {
  std::size_t length = 0;
  for (const std::string_view part : parts) length += part.size();
  if (length + 1 > kFirmwarePathBytes) return false;
  char* end = path;
  for (const std::string_view part : parts) end = std::copy(part.begin(), part.end(), end);
  *end = '\0';
  return platform::active().fileExists(path) && !platform::active().isDirectory(path);
}

bool inSystemDirectory(char (&path)[kFirmwarePathBytes]) {
  char directory[kSystemDirectoryChars];
  const std::uint32_t length = platform::active().systemDirectory(directory, sizeof directory);
  if (length == 0 || length >= sizeof directory) return false;
  return candidateExists(path, {std::string_view(directory, length), "\\", kFirmwareFileName});
}

bool namedByRegistry(char (&path)[kFirmwarePathBytes]) {
  char value[kFirmwarePathBytes] = {};
  if (!platform::active().registryString(platform::kKoraxRegistryKey, platform::kKoraxConfigValue,
                                         value, sizeof value))
    return false;
  const std::string_view configured(value);
  if (configured.empty()) return false;
  return candidateExists(path, {configured}) ||
         candidateExists(path, {configured, kFirmwareFileName}) ||
         candidateExists(path, {configured, "\\", kFirmwareFileName});
}

}  // namespace

bool findFirmwareFile(char (&path)[kFirmwarePathBytes]) {
  return candidateExists(path, {kFirmwareFileName}) || inSystemDirectory(path) ||
         namedByRegistry(path);
}

}  // namespace korax
