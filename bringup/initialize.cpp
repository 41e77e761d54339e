// KORAX_Initialize and KORAX_InitializeCustom: the firmware update (Dravik), the three logic loads
// each checked by its signature, the ready light, the acquisition reset, and the self-test run.
#include "bringup/initialize.h"

#include <array>

#include "acquisition/command_words.h"
#include "api/c_boundary.h"
#include "bringup/logic_download.h"
#include "bringup/logic_images.h"
#include "bringup/rom_byte.h"
#include "bringup/usb_firmware_update.h"
#include "korax.h"
#include "protocol/usb_requests.h"
#include "transport/register_transport.h"
#include "transport/shutdown_words.h"

namespace korax {
namespace {

constexpr int32_t kPhaseShiftType = 1;
constexpr int32_t kDynamicClampType = 2;
constexpr int32_t kInputRangeCount = 8;
// The self-test run: one entry that outputs and samples, four units apart.
constexpr int32_t kSelfTestEntry = 0x3800;
constexpr int32_t kSelfTestInterval = 4;
constexpr int32_t kSelfTestSamples = 2;

// What differs between the two entry points.
struct Plan {
  bool standard;                  // KORAX_Initialize: firmware update and its own clearing
  const std::uint8_t* isolated;   // never null
  const std::uint8_t* interface;  // null: the built-in image for the probed FIFO size
};

const std::uint8_t* isolatedImageFor(int32_t type) {
  if (type == kPhaseShiftType) return isolatedImagePhaseShift;
  if (type == kDynamicClampType) return isolatedImageDynamicClamp;
  return isolatedImageStandard;
}

const std::uint8_t* interfaceImageFor(int32_t fifoSize) {
  return fifoSize == kFifoSamples256K ? interfaceImage256K : interfaceImage1M;
}

// Reads the signature into `seen`; `mismatch` when it is not `expected`.
int32_t checkSignature(DeviceRecord* record, int32_t expected, int32_t mismatch,
                       std::optional<int32_t>& seen) {
  int32_t signature = 0;
  const int32_t status = readLcaSignature(record, &signature);
  if (status != KORAX_SUCCESS) return status;
  seen = signature;
  return signature == expected ? KORAX_SUCCESS : mismatch;
}

// Stops the device, then loader, isolated and interface logic, each verified.
int32_t loadLogic(DeviceRecord* record, const Plan& plan, InitializationReport& report) {
  if (const int32_t status = waitReady(record); status != KORAX_SUCCESS) return status;
  if (const int32_t status = writeShutdownWords(record); status != KORAX_SUCCESS) return status;
  if (const int32_t status = loadCommandImage(record, loaderImage); status != KORAX_SUCCESS)
    return status;
  if (const int32_t status = checkSignature(record, kLoaderSignature, KORAX_ERROR_LOADER_SIGNATURE,
                                            report.loaderSignature);
      status != KORAX_SUCCESS)
    return status;
  // The isolated FPGA is loaded through the loader, which reports its own signature again after.
  if (const int32_t status =
          loadDataImage(record, IsolatedImage(plan.isolated, kIsolatedImageBytes));
      status != KORAX_SUCCESS)
    return status;
  if (const int32_t status = checkSignature(
          record, kLoaderSignature, KORAX_ERROR_ISOLATED_SIGNATURE, report.isolatedSignature);
      status != KORAX_SUCCESS)
    return status;
  const std::uint8_t* interface =
      plan.interface != nullptr ? plan.interface : interfaceImageFor(record->fifoSize);
  if (const int32_t status =
          loadCommandImage(record, InterfaceImage(interface, kInterfaceImageBytes));
      status != KORAX_SUCCESS)
    return status;
  return checkSignature(record, kInterfaceSignature, KORAX_ERROR_INTERFACE_SIGNATURE,
                        report.interfaceSignature);
}

// Ready light on, ranges zeroed, acquisition stopped and reset, the record's set-up forgotten.
int32_t resetAcquisition(DeviceRecord* record) {
  if (const int32_t status = waitReady(record); status != KORAX_SUCCESS) return status;
  record->readyLight = 1;
  // The configuration word with the light and no other flag, whatever the record holds.
  if (const int32_t status =
          writeRegister(record, record->commandPort, kConfigurationBase | kConfigurationReadyLight);
      status != KORAX_SUCCESS)
    return status;
  const std::array<int32_t, kInputRangeCount> ranges{};
  if (const int32_t status = KORAX_SetRange(record, ranges.data()); status != KORAX_SUCCESS)
    return status;
  record->fifoIsReset = 0;  // so that the reset below is not skipped
  if (const int32_t status = KORAX_StopAndInitialize(record, 1, 1); status != KORAX_SUCCESS)
    return status;
  record->sequenceLength = 0;
  record->samplingMode = -1;
  record->samplingInterval = 0;
  // From the firmware that takes register requests on, the FIFO write select is written once here
  // rather than before every FIFO write.
  if (record->usbFirmwareVersion >= kFirmwareRegisterRequests)
    return writeRegister(record, record->commandPort, kSelectFifoWrite);
  return KORAX_SUCCESS;
}

// Two samples out and two in. The run reads its inputs into the buffer its outputs came from: a
// copy of the shut-down words, never the constant that closing and the next initialization send.
int32_t selfTestRun(DeviceRecord* record) {
  std::array<std::uint16_t, kShutdownWords.size()> samples = kShutdownWords;
  const int32_t entry = kSelfTestEntry;
  return KORAX_SmallRun(record, 1, &entry, kSelfTestInterval, 0, kSelfTestSamples, samples.data(),
                        kSelfTestSamples, samples.data(), 0, 0);
}

int32_t runSequence(DeviceRecord* record, const Plan& plan, InitializationReport& report) {
  report = {};
  if (plan.standard && record->isUsb == 1) {
    if (const int32_t status = updateUsbFirmware(record, &report.usbFirmwareUpdate.emplace());
        status != KORAX_SUCCESS)
      return status;
  }
  if (record->isUsb == 1) {
    report.usbFirmwareVersion = record->usbFirmwareVersion;
    report.usbBlockSize = record->usbBlockSize;
  }
  if (plan.standard) {
    record->fifoSize = 0;
    record->fifoReadCount = 0;
    record->fifoWriteCount = 0;
  } else {
    record->inputModeControl = 0;
    record->inputModeConfig = 0;
  }
  probeFifoSize(record, &record->fifoSize);
  report.fifoSize = record->fifoSize;
  if (const int32_t status = loadLogic(record, plan, report); status != KORAX_SUCCESS)
    return status;
  if (const int32_t status = resetAcquisition(record); status != KORAX_SUCCESS) return status;
  // The self-test run's outcome is not the initialization's: the logic is verified already.
  report.selfTestStatus = selfTestRun(record);
  return KORAX_SUCCESS;
}

int32_t reportTo(InitializationReport* report, DeviceRecord* record, const Plan& plan) {
  InitializationReport unused;
  return runSequence(record, plan, report != nullptr ? *report : unused);
}

}  // namespace

int32_t initializeDevice(DeviceRecord* record, int32_t type,
                         InitializationReport* report) noexcept {
  return deviceCall(record, [&] {
    return reportTo(report, record, Plan{true, isolatedImageFor(type), nullptr});
  });
}

int32_t initializeDeviceCustom(DeviceRecord* record, const std::uint8_t* interfaceImage,
                               const std::uint8_t* isolatedImage,
                               InitializationReport* report) noexcept {
  return deviceCall(record, [&] {
    const std::uint8_t* isolated = isolatedImage != nullptr ? isolatedImage : isolatedImageStandard;
    return reportTo(report, record, Plan{false, isolated, interfaceImage});
  });
}

}  // namespace korax

extern "C" KORAX_API int32_t KORAX_Initialize(DeviceRecord* record, int32_t type) {
  return korax::initializeDevice(record, type, nullptr);
}

extern "C" KORAX_API int32_t KORAX_InitializeCustom(DeviceRecord* record,
                                                    const uint8_t* interfaceImage,
                                                    const uint8_t* isolatedImage) {
  return korax::initializeDeviceCustom(record, interfaceImage, isolatedImage, nullptr);
}
