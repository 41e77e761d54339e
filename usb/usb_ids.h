// Which USB devices are Draviks: their vendor and product ids, from a setting.
//
// KORAX_USB_IDS, else the file usb-ids in the configuration folder ($XDG_CONFIG_HOME/korax, else
// ~/.config/korax), else the defaults: the Dravik's firmware (04b4:4b58) and the FX2LP before any
// firmware is loaded (04b4:8613), so that a device with no firmware is found and can be loaded.
// The text is ids "vvvv:pppp" in hexadecimal, separated by commas or white space; a "#" starts a
// comment that runs to the end of its line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korax::usb {

struct UsbId {
  std::uint16_t vendor;
  std::uint16_t product;
  bool operator==(const UsbId&) const = default;
};

inline constexpr UsbId kDravikFirmwareId{0x04B4, 0x4B58};
inline constexpr UsbId kUnprogrammedFx2Id{0x04B4, 0x8613};

// The ids in `text`; nullopt, with `problem` saying which word is wrong, when one is no id or
// there is none.
std::optional<std::vector<UsbId>> parseUsbIds(std::string_view text, std::string& problem);

// The ids in force and where they came from ("KORAX_USB_IDS", the file's path, or "defaults");
// nullopt with `problem` set when the setting holds something else than ids.
struct UsbIdSetting {
  std::vector<UsbId> ids;
  std::string source;
};
std::optional<UsbIdSetting> usbIdsInForce(std::string& problem);

}  // namespace korax::usb
