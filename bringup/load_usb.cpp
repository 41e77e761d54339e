// The Dravik's firmware download: the whole text is read and checked first, then the FX2's CPU is
// held in reset, the image goes down segment by segment, and the CPU is released.
#include "bringup/load_usb.h"

#include <memory>
#include <string_view>

#include "api/c_boundary.h"
#include "api/device_record.h"
#include "bringup/intel_hex.h"
#include "common/little_endian.h"
#include "korax.h"
#include "protocol/driver_codes.h"
#include "protocol/usb_requests.h"
#include "transport/register_transport.h"

namespace korax {
namespace {

// Writes CPUCS through the chip's loader: 1 holds the CPU in reset, 0 lets it run.
bool setCpuReset(DeviceRecord* record, std::uint8_t hold) {
  SingleByteRequestBlock block{};
  block.request = kRequestFirmwareLoad;
  storeLittleEndian16(block.value, kCpuControlRegister);
  storeLittleEndian16(block.length, 1);
  block.direction = static_cast<std::uint8_t>(Direction::kOut);
  block.data = hold;
  return platform::active().deviceControl(record->driverHandle, kUsbSingleByteRequest, &block,
                                          sizeof block, nullptr, 0, nullptr);
}

bool downloadSegment(DeviceRecord* record, const HexImage& image, const HexSegment& segment) {
  std::uint8_t address[2];
  storeLittleEndian16(address, segment.start);
  // The driver takes the bytes to write as the output buffer of the call; it only reads them.
  return platform::active().deviceControl(
      record->driverHandle, kUsbDownload, address, sizeof address,
      const_cast<std::uint8_t*>(image.bytes + segment.start), segment.length, nullptr);
}

}  // namespace

int32_t loadUsbFirmware(DeviceRecord* record, int32_t size, const char* text) {
  if (text == nullptr || size < 0) return KORAX_ERROR_DRIVER_READ;
  // Every byte the download sends has been written by the reader first.
  const auto image = std::make_unique_for_overwrite<HexImage>();
  if (readIntelHex(std::string_view(text, static_cast<std::size_t>(size)), *image) !=
      HexFault::kNone)
    return KORAX_ERROR_DRIVER_READ;
  if (!setCpuReset(record, 1)) return KORAX_ERROR_DRAVIK_COMMUNICATION;
  for (std::uint32_t i = 0; i < image->segmentCount; ++i)
    if (!downloadSegment(record, *image, image->segments[i]))
      return KORAX_ERROR_DRAVIK_COMMUNICATION;
  return setCpuReset(record, 0) ? KORAX_SUCCESS : KORAX_ERROR_DRAVIK_COMMUNICATION;
}

}  // namespace korax

extern "C" KORAX_API int32_t KORAX_LoadUSB(DeviceRecord* record, int32_t size, const char* text) {
  return korax::deviceCall(record, [&] { return korax::loadUsbFirmware(record, size, text); });
}
