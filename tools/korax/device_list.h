// The devices that answer: every selector each driver answers for, opened in turn, with what each
// device tells about itself without being changed. korax list prints them, korax doctor examines
// them, and a failed open names them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace korax::cli {

struct FoundDevice {
  int32_t selector = 0;
  int32_t type = 0;  // 0 PCI card, 1 Dravik
  int32_t number = 0;
  std::optional<int32_t> firmware;  // the Dravik's USB firmware version
  std::optional<int32_t> fifoSize;  // samples, from the device ROM
  std::optional<uint32_t> serial;
};

// The selectors tried: PCI cards 0-9, then Dravik 0-9.
std::vector<int32_t> selectorsToTry();

// Opens each selector and keeps the devices that open, each once (a forced Dravik answers to the
// PCI selectors too). The library must already point where the command wants (--virtual).
std::vector<FoundDevice> findDevices();

// "PCI card 0, Dravik 2", or "none".
std::string deviceNames(const std::vector<FoundDevice>& devices);

}  // namespace korax::cli
