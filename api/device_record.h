// The DeviceRecord: all state of one opened device, in memory the caller allocates.
#pragma once

#include <cstddef>
#include <cstdint>

#include "korax.h"
#include "platform/platform.h"
#include "protocol/usb_requests.h"

// Word-stream slots of the record: move `count` 16-bit words between `words` and one device port.
using WriteWordsOperation = int32_t (*)(DeviceRecord* record, int32_t port, int32_t count,
                                        const uint16_t* words);
using ReadWordsOperation = int32_t (*)(DeviceRecord* record, int32_t port, int32_t count,
                                       uint16_t* words);

inline constexpr uint32_t kGenericUsbDriver = 0x1;  // transportFlags: opened through EZ-USB
inline constexpr int kSequenceCapacity = 4096;

struct DeviceRecord {
  WriteWordsOperation writeWords;
  ReadWordsOperation readWords;
  int32_t selectedPort;
  int32_t commandPort;
  int32_t dataPort;
  int32_t fifoSize;
  int32_t fifoReadCount;
  int32_t fifoWriteCount;
  uint32_t fifoOverflow;
  int32_t samplingInterval;
  int32_t inputModeControl;
  int32_t inputModeConfig;
  int32_t samplingMode;
  int32_t readyLight;
  korax::platform::Handle driverHandle;
  int32_t isUsb;
  int32_t deviceNumber;
  int32_t usbBlockSize;
  uint32_t transportFlags;
  korax::VendorRequestBlock vendorRequest;
  int32_t usbFirmwareVersion;
  int32_t fifoIsReset;
  int32_t sequenceLength;
  uint32_t sequenceCache[kSequenceCapacity];
};

inline constexpr int32_t kDeviceRecordSize = 16500;
static_assert(sizeof(DeviceRecord) <= kDeviceRecordSize,
              "the record must fit in the bytes callers allocate");
