// Initialization: from an opened device to verified logic, a reset acquisition and the closing
// self-test run. KORAX_Initialize and KORAX_InitializeCustom run the functions below without a
// report; the korax tool runs them with one, so that what it shows is what the library did.
#pragma once

#include <cstdint>
#include <optional>

#include "api/device_record.h"
#include "bringup/usb_firmware_update.h"

namespace korax {

// What one initialization saw, step by step; a field stays empty when the sequence ended before
// the step that fills it.
struct InitializationReport {
  std::optional<UsbFirmwareUpdate> usbFirmwareUpdate;  // the Dravik's firmware step
  std::optional<int32_t> usbFirmwareVersion;           // the Dravik's, after the update step
  std::optional<int32_t> usbBlockSize;  // bytes per bulk block, after the update step
  std::optional<int32_t> fifoSize;      // samples, from the ROM probe
  // The signature read after each load (60, 60 and 59 when right).
  std::optional<int32_t> loaderSignature;
  std::optional<int32_t> isolatedSignature;
  std::optional<int32_t> interfaceSignature;
  // The self-test run's own status; the initialization's result does not depend on it.
  std::optional<int32_t> selfTestStatus;
};

// KORAX_Initialize, with what it saw in *report when report is not null. `type` chooses the
// isolated logic: 1 phase shift, 2 dynamic clamp, anything else standard.
int32_t initializeDevice(DeviceRecord* record, int32_t type, InitializationReport* report) noexcept;

// KORAX_InitializeCustom, the same way. A null image means the built-in one.
int32_t initializeDeviceCustom(DeviceRecord* record, const std::uint8_t* interfaceImage,
                               const std::uint8_t* isolatedImage,
                               InitializationReport* report) noexcept;

}  // namespace korax
