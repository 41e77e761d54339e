#include "usb/usb_ids.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace korax::usb {
namespace {

constexpr std::size_t kSettingFileLimit = 64 * 1024;

std::optional<std::uint16_t> hexWord(std::string_view digits) {
  if (digits.size() != 4) return std::nullopt;
  std::uint16_t value = 0;
  for (const char c : digits) {
    int digit;
    if (c >= '0' && c <= '9')
      digit = c - '0';
    else if (c >= 'a' && c <= 'f')
      digit = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
      digit = c - 'A' + 10;
    else
      return std::nullopt;
    value = static_cast<std::uint16_t>(value * 16 + digit);
  }
  return value;
}

bool separator(char c) {
  return c == ',' || c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

std::string configurationFolder() {
  if (const char* config = std::getenv("XDG_CONFIG_HOME"); config != nullptr && *config != '\0')
    return std::string(config) + "/korax";
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0')
    return std::string(home) + "/.config/korax";
  return "";
}

}  // namespace

std::optional<std::vector<UsbId>> parseUsbIds(std::string_view text, std::string& problem) {
  std::vector<UsbId> ids;
  std::size_t at = 0;
  while (at < text.size()) {
    if (text[at] == '#') {
      while (at < text.size() && text[at] != '\n') ++at;
      continue;
    }
    if (separator(text[at])) {
      ++at;
      continue;
    }
    std::size_t end = at;
    while (end < text.size() && !separator(text[end]) && text[end] != '#') ++end;
    const std::string_view word = text.substr(at, end - at);
    const auto colon = word.find(':');
    const auto vendor =
        colon == std::string_view::npos ? std::nullopt : hexWord(word.substr(0, colon));
    const auto product =
        colon == std::string_view::npos ? std::nullopt : hexWord(word.substr(colon + 1));
    if (!vendor || !product) {
      problem.assign(1, '"').append(word).append(
          "\" is no USB id (four hexadecimal digits, a colon, four more: 04b4:4b58)");
      return std::nullopt;
    }
    ids.push_back({*vendor, *product});
    at = end;
  }
  if (ids.empty()) {
    problem = "no USB id given";
    return std::nullopt;
  }
  return ids;
}

std::optional<UsbIdSetting> usbIdsInForce(std::string& problem) {
  if (const char* value = std::getenv("KORAX_USB_IDS"); value != nullptr) {
    auto ids = parseUsbIds(value, problem);
    if (!ids) {
      problem = "KORAX_USB_IDS: " + problem;
      return std::nullopt;
    }
    return UsbIdSetting{*ids, "KORAX_USB_IDS"};
  }
  const std::string folder = configurationFolder();
  if (!folder.empty()) {
    const std::string path = folder + "/usb-ids";
    if (std::ifstream file{path, std::ios::binary}) {
      std::string text(kSettingFileLimit + 1, '\0');
      file.read(text.data(), static_cast<std::streamsize>(text.size()));
      text.resize(static_cast<std::size_t>(file.gcount()));
      if (text.size() > kSettingFileLimit) {
        problem = path + ": longer than 64 KiB, no list of USB ids";
        return std::nullopt;
      }
      auto ids = parseUsbIds(text, problem);
      if (!ids) {
        problem = path + ": " + problem;
        return std::nullopt;
      }
      return UsbIdSetting{*ids, path};
    }
  }
  return UsbIdSetting{{kDravikFirmwareId, kUnprogrammedFx2Id}, "defaults"};
}

}  // namespace korax::usb
