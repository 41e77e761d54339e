// What opening decoded, and the Dravik's USB interface information.
#include "transport/device_info.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

#include "api/c_boundary.h"
#include "api/device_record.h"
#include "common/little_endian.h"
#include "protocol/usb_requests.h"
#include "transport/register_transport.h"

namespace korax {
namespace {

// The generic EZ-USB driver cannot ask the firmware; it is taken to report 8 packets per block.
constexpr std::uint8_t kGenericDriverAnswer[8] = {0, 8, 0, 0, 0, 0, 0, 0};

// Makes an output optional: readUsbSettings passes null for the two values it does not keep.
void store(int32_t* out, int32_t value) {
  if (out != nullptr) *out = value;
}

}  // namespace

// Both sources fill the same eight-byte answer, so one decoding below serves them. The outputs are
// stored only once the answer is complete, so a failure leaves the caller's variables as they
// were.
int32_t queryUsbInfo(DeviceRecord* record, int32_t* first, int32_t* blockCount, int32_t* version,
                     int32_t* serialNumber) {
  if (record->isUsb != 1) return KORAX_ERROR_NOT_IMPLEMENTED;
  std::uint8_t answer[8] = {};
  if ((record->transportFlags & kGenericUsbDriver) != 0) {
    std::copy(std::begin(kGenericDriverAnswer), std::end(kGenericDriverAnswer), answer);
  } else {
    setVendorRequest(record, kRequestUsbInfo, Direction::kIn);
    setVendorValue(record, kUsbInfoValue);
    setVendorIndex(record, 0);
    if (!sendVendorRequest(record, answer, sizeof answer)) return KORAX_ERROR_DRAVIK_COMMUNICATION;
  }
  store(first, answer[0]);
  store(blockCount, answer[1]);
  // Bytes 2 and 3 become the low and high halves of the version: 5 and 1 give 1 * 65536 + 5 =
  // 65541.
  store(version, answer[3] * 65536 + answer[2]);
  // The last four bytes are one number, lowest byte first: 1, 2, 0, 0 give 513.
  store(serialNumber, static_cast<int32_t>(loadLittleEndian32(answer + 4)));
  return KORAX_SUCCESS;
}

int32_t readUsbSettings(DeviceRecord* record) {
  int32_t blockCount = 0;
  int32_t version = 0;
  const int32_t status = queryUsbInfo(record, nullptr, &blockCount, &version, nullptr);
  if (status != KORAX_SUCCESS) return status;
  // The generic driver's count of 8 gives 512 bytes; a reported 0 still gives 64.
  record->usbBlockSize = usbBlockBytes(blockCount);
  record->usbFirmwareVersion = version;
  return KORAX_SUCCESS;
}

}  // namespace korax

using namespace korax;

// Reports what opening settled and sends nothing to the device. The type can be 1 although the
// selector asked for 0, because a marker file or the registry can force the Dravik.
extern "C" KORAX_API int32_t KORAX_GetDeviceInfo(DeviceRecord* record, int32_t* type,
                                                 int32_t* number) {
  return recordCall(record, [&] {
    store(type, record->isUsb);
    store(number, record->deviceNumber);
    return KORAX_SUCCESS;
  });
}

// Hands the answer to the caller only: usbBlockSize and usbFirmwareVersion change in
// readUsbSettings, not here.
extern "C" KORAX_API int32_t KORAX_GetUSBInfo(DeviceRecord* record, int32_t* first,
                                              int32_t* blockCount, int32_t* version,
                                              int32_t* serialNumber) {
  return deviceCall(record,
                    [&] { return queryUsbInfo(record, first, blockCount, version, serialNumber); });
}
