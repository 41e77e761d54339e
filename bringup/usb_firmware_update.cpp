#include "bringup/usb_firmware_update.h"

#include <memory>
#include <new>

#include "bringup/firmware_file_search.h"
#include "bringup/load_usb.h"
#include "korax.h"
#include "transport/device_info.h"
#include "transport/register_transport.h"

namespace korax {
namespace {

constexpr int32_t kUsbStandardCode = 0x10000;
constexpr int32_t kDravikMicroprocessor = 2;
constexpr int32_t kPauseAfterDownloadMicroseconds = 10000;

// The firmware chunk of the file when it is newer than the running firmware and long enough to
// carry the serial number; null otherwise (no download then, and no error).
std::unique_ptr<char[]> newerFirmware(const DeviceRecord* record, const char* path, int32_t& size) {
  U2FSelector selector{kUsbStandardCode, -1, kDravikMicroprocessor, -1, -1, -1, -1, -1, 0};
  if (DecodeU2F(path, 0, 1, &selector, nullptr, nullptr, nullptr) != 0) return nullptr;
  if (selector.version == -1 || static_cast<std::uint32_t>(selector.version) <=
                                    static_cast<std::uint32_t>(record->usbFirmwareVersion))
    return nullptr;
  // A text shorter than the serial-number field has nowhere to put it: not a usable firmware.
  if (selector.size < static_cast<int32_t>(kSerialNumberEnd)) return nullptr;
  std::unique_ptr<char[]> text(new (std::nothrow) char[static_cast<std::size_t>(selector.size)]);
  if (!text) return nullptr;
  std::uint8_t* destination = reinterpret_cast<std::uint8_t*>(text.get());
  if (DecodeU2F(path, 0, 1, &selector, nullptr, nullptr, &destination) != 0) return nullptr;
  size = selector.size;
  return text;
}

int32_t downloadWithSerialNumber(DeviceRecord* record, char* text, int32_t size) {
  int32_t serialNumber = 0;
  const int32_t status = queryUsbInfo(record, nullptr, nullptr, nullptr, &serialNumber);
  if (status != KORAX_SUCCESS) return status;
  writeSerialNumber(text, static_cast<std::uint32_t>(serialNumber));
  const int32_t loaded = loadUsbFirmware(record, size, text);
  // The new firmware needs a moment to come up, and a failed load leaves the chip to settle too.
  sleepMicroseconds(kPauseAfterDownloadMicroseconds);
  return loaded == KORAX_SUCCESS ? KORAX_SUCCESS : KORAX_ERROR_DRAVIK_COMMUNICATION;
}

}  // namespace

void writeSerialNumber(char* text, std::uint32_t serialNumber) {
  // Digits A to F for nibbles 10 to 15 keep the field valid Intel HEX.
  constexpr char kDigits[] = "0123456789ABCDEF";
  for (std::size_t i = 0; i < 4; ++i) {
    const std::uint32_t byte = (serialNumber >> (8 * i)) & 0xFF;
    text[kSerialNumberStart + 2 * i] = kDigits[byte >> 4];
    text[kSerialNumberStart + 2 * i + 1] = kDigits[byte & 0xF];
  }
}

int32_t updateUsbFirmware(DeviceRecord* record, bool* downloaded) {
  if (downloaded != nullptr) *downloaded = false;
  char path[kFirmwarePathBytes];
  if (findFirmwareFile(path)) {
    int32_t size = 0;
    if (const std::unique_ptr<char[]> text = newerFirmware(record, path, size)) {
      const int32_t status = downloadWithSerialNumber(record, text.get(), size);
      if (status != KORAX_SUCCESS) return status;
      if (downloaded != nullptr) *downloaded = true;
    }
  }
  return readUsbSettings(record);
}

}  // namespace korax
