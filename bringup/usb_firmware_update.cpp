#include "bringup/usb_firmware_update.h"

#include <memory>
#include <new>
#include <optional>
#include <string_view>
#include <utility>

#include "bringup/firmware_file_search.h"
#include "bringup/intel_hex.h"
#include "bringup/load_usb.h"
#include "korax.h"
#include "transport/device_info.h"
#include "transport/register_transport.h"

namespace korax {
namespace {

constexpr int32_t kUsbStandardCode = 0x10000;
constexpr int32_t kDravikMicroprocessor = 2;
constexpr int32_t kPauseAfterDownloadMicroseconds = 10000;

struct Firmware {
  std::unique_ptr<char[]> text;
  int32_t size = 0;
  std::size_t serialNumberAt = 0;  // the first digit of the serial number's place
};

// The place of the serial number in the text, found as the loader reads the text: nullopt when
// the first data record is too short for it, or when no data record can be read before a fault.
std::optional<std::size_t> serialNumberPlace(const char* text, int32_t size) {
  const std::optional<HexDataField> first =
      findFirstDataRecord(std::string_view(text, static_cast<std::size_t>(size)));
  if (!first || first->count < kSerialNumberBytes) return std::nullopt;
  return first->offset;
}

// The firmware chunk of the file when it is newer than the running firmware and has a place for
// the serial number; no text otherwise (no download then, and no error).
Firmware newerFirmware(const DeviceRecord* record, const char* path, UsbFirmwareUpdate& update) {
  U2FSelector selector{kUsbStandardCode, -1, kDravikMicroprocessor, -1, -1, -1, -1, -1, 0};
  if (DecodeU2F(path, 0, 1, &selector, nullptr, nullptr, nullptr) != 0) return {};
  if (selector.version == -1 || static_cast<std::uint32_t>(selector.version) <=
                                    static_cast<std::uint32_t>(record->usbFirmwareVersion))
    return {};
  update.fileVersion = selector.version;
  if (selector.size <= 0) return {};
  std::unique_ptr<char[]> text(new (std::nothrow) char[static_cast<std::size_t>(selector.size)]);
  if (!text) return {};
  std::uint8_t* destination = reinterpret_cast<std::uint8_t*>(text.get());
  if (DecodeU2F(path, 0, 1, &selector, nullptr, nullptr, &destination) != 0) return {};
  // A firmware without room for the serial number is not a usable firmware.
  const std::optional<std::size_t> place = serialNumberPlace(text.get(), selector.size);
  if (!place) return {};
  return {std::move(text), selector.size, *place};
}

int32_t downloadWithSerialNumber(DeviceRecord* record, const Firmware& firmware,
                                 UsbFirmwareUpdate& update) {
  int32_t serialNumber = 0;
  const int32_t status = queryUsbInfo(record, nullptr, nullptr, nullptr, &serialNumber);
  if (status != KORAX_SUCCESS) {
    update.failedStep = "the serial number query before the download";
    return status;
  }
  writeSerialNumber(firmware.text.get() + firmware.serialNumberAt,
                    static_cast<std::uint32_t>(serialNumber));
  const int32_t loaded = loadUsbFirmware(record, firmware.size, firmware.text.get());
  // The new firmware needs a moment to come up, and a failed load leaves the chip to settle too.
  sleepAtLeastMicroseconds(kPauseAfterDownloadMicroseconds);
  if (loaded == KORAX_SUCCESS) return KORAX_SUCCESS;
  update.failedStep = "the download";
  return KORAX_ERROR_DRAVIK_COMMUNICATION;
}

}  // namespace

void writeSerialNumber(char* digits, std::uint32_t serialNumber) {
  // Digits A to F for nibbles 10 to 15 keep the field valid Intel HEX.
  constexpr char kDigits[] = "0123456789ABCDEF";
  for (std::size_t i = 0; i < kSerialNumberBytes; ++i) {
    const std::uint32_t byte = (serialNumber >> (8 * i)) & 0xFF;
    digits[2 * i] = kDigits[byte >> 4];
    digits[2 * i + 1] = kDigits[byte & 0xF];
  }
}

int32_t updateUsbFirmware(DeviceRecord* record, UsbFirmwareUpdate* report) {
  UsbFirmwareUpdate ignored;
  UsbFirmwareUpdate& update = report != nullptr ? *report : ignored;
  update = {};
  if (findFirmwareFile(update.path)) {
    if (const Firmware firmware = newerFirmware(record, update.path, update); firmware.text) {
      const int32_t status = downloadWithSerialNumber(record, firmware, update);
      if (status != KORAX_SUCCESS) return status;
      update.downloaded = true;
    }
  } else {
    update.path[0] = '\0';
  }
  const int32_t status = readUsbSettings(record);
  if (status != KORAX_SUCCESS) update.failedStep = "reading the block size and version";
  return status;
}

}  // namespace korax
