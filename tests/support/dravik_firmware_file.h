// A firmware file (KORAX.U2F) that holds the virtual Dravik's firmware of one version.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/dravik_firmware_text.h"
#include "u2f/u2f_writer.h"

namespace korax::testing {

inline std::vector<std::uint8_t> dravikFirmwareFile(std::uint32_t version) {
  u2f::ChunkContent usb;
  usb.key.function = 0x10000;  // Dravik Standard code
  usb.key.device = 2;          // Dravik Microprocessor
  usb.key.version = static_cast<std::int32_t>(version);
  const std::string text = sim::dravikFirmwareText(version);
  usb.data.assign(text.begin(), text.end());
  const u2f::ChunkContent chunks[] = {usb};
  return u2f::buildContainer(1, 0, chunks);
}

}  // namespace korax::testing
