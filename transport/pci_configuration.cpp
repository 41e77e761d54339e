// KORAX_ReadPCIConfig and KORAX_WritePCIConfig: the card's 64-byte PCI configuration header; on
// the Dravik a block of the same size with its USB identification.
#include <array>
#include <cstdint>

#include "api/c_boundary.h"
#include "api/caller_memory.h"
#include "common/little_endian.h"
#include "protocol/driver_codes.h"
#include "transport/device_info.h"
#include "transport/driver_services.h"

namespace korax {
namespace {

using ConfigurationBlock = std::array<std::uint8_t, 64>;
constexpr std::uint32_t kDescriptorBytes = 18;

bool control(const DeviceRecord* record, std::uint32_t code, const void* in, std::uint32_t inLength,
             void* out, std::uint32_t outLength, std::uint32_t expected) {
  std::uint32_t returned = ~expected;
  return platform::active().deviceControl(record->driverHandle, code, in, inLength, out, outLength,
                                          &returned) &&
         returned == expected;
}

// Vendor and product identifiers from the device descriptor, then the USB interface information
// (whose failure leaves its fields 0).
int32_t readUsbBlock(DeviceRecord* record, ConfigurationBlock& block) {
  std::uint8_t descriptor[kDescriptorBytes] = {};
  if (!control(record, kUsbDescriptor, descriptor, sizeof descriptor, descriptor, sizeof descriptor,
               kDescriptorBytes))
    return KORAX_ERROR_NOT_IMPLEMENTED;
  block.fill(0);
  for (int i = 0; i < 4; ++i) block[i] = descriptor[8 + i];
  int32_t info[4] = {};
  queryUsbInfo(record, &info[0], &info[1], &info[2], &info[3]);
  for (int i = 0; i < 4; ++i)
    storeLittleEndian32(block.data() + 16 + 4 * i, static_cast<std::uint32_t>(info[i]));
  return KORAX_SUCCESS;
}

// The block is checked before the driver is asked and filled only when the whole read succeeded.
int32_t readConfiguration(DeviceRecord* record, std::uint8_t* caller) {
  if (!hasDriverHandle(record)) return KORAX_ERROR_DRIVER_NOT_INSTALLED;
  ConfigurationBlock block{};
  if (!callerRangeWritable(caller, block.size())) return KORAX_ERROR_OUT_OF_MEMORY;
  const int32_t status =
      record->isUsb == 1 ? readUsbBlock(record, block)
      : control(record, kPciConfigRead, nullptr, 0, block.data(), block.size(), block.size())
          ? KORAX_SUCCESS
          : KORAX_ERROR_NOT_IMPLEMENTED;
  if (status != KORAX_SUCCESS) return status;
  return writeCallerMemory(caller, block.data(), block.size()) ? KORAX_SUCCESS
                                                               : KORAX_ERROR_OUT_OF_MEMORY;
}

// The Dravik has no configuration header to write: nothing is sent.
int32_t writeConfiguration(const DeviceRecord* record, const std::uint8_t* caller) {
  if (!hasDriverHandle(record)) return KORAX_ERROR_DRIVER_NOT_INSTALLED;
  if (record->isUsb == 1) return KORAX_SUCCESS;
  ConfigurationBlock block{};
  if (!readCallerMemory(block.data(), caller, block.size())) return KORAX_ERROR_OUT_OF_MEMORY;
  return control(record, kPciConfigWrite, block.data(), block.size(), nullptr, 0, 0)
             ? KORAX_SUCCESS
             : KORAX_ERROR_NOT_IMPLEMENTED;
}

}  // namespace
}  // namespace korax

using namespace korax;

extern "C" KORAX_API int32_t KORAX_ReadPCIConfig(DeviceRecord* record, uint8_t* block) {
  return deviceCall(record, [&] { return readConfiguration(record, block); });
}

extern "C" KORAX_API int32_t KORAX_WritePCIConfig(DeviceRecord* record, const uint8_t* block) {
  return deviceCall(record, [&] { return writeConfiguration(record, block); });
}
