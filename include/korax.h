/* KORAX host library: the exported interface.
 *
 * A program allocates KORAX_GetStructureSize() bytes for each device (a DeviceRecord), passes the
 * record to KORAX_Open, then to every device function, calls KORAX_Close, and frees the record.
 * Device functions return a status code: 0 for success, otherwise one of KORAX_ERROR_*, which
 * KORAX_GetStatusText describes.
 */
#ifndef KORAX_H
#define KORAX_H

#include <stdint.h>

#if defined(_WIN32)
#if defined(KORAX_BUILDING_LIBRARY)
#define KORAX_API __declspec(dllexport)
#else
#define KORAX_API __declspec(dllimport)
#endif
#else
#define KORAX_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The caller-allocated state of one device; its contents are private to the library. */
typedef struct DeviceRecord DeviceRecord;

/* Status codes of the device functions. */
enum {
  KORAX_SUCCESS = 0,
  KORAX_ERROR_NOT_LOCATED = 1,
  KORAX_ERROR_RESERVE_FILE_CREATE = 2,
  KORAX_ERROR_DRIVER_NOT_INSTALLED = 3,
  KORAX_ERROR_FIFO_OVERFLOW = 4,
  KORAX_ERROR_FIFO_UNDERFLOW = 5,
  KORAX_ERROR_VERSION_QUERY = 6,
  KORAX_ERROR_REGISTRY_ENTRY_MISSING = 7,
  KORAX_ERROR_RESERVE_FILE_OPEN = 8,
  KORAX_ERROR_PCI_IO_SPACE = 9,
  KORAX_ERROR_PCI_LIBRARIES = 10,
  KORAX_ERROR_PCI_MAPPING = 11,
  KORAX_ERROR_PREFERENCES_FOLDER = 12,
  KORAX_ERROR_DRIVER_READ = 13,
  KORAX_ERROR_READ_LENGTH = 14,
  /* 15 has no message */
  KORAX_ERROR_RELEASE = 16,
  KORAX_ERROR_RESERVE = 17,
  KORAX_ERROR_ROM_ADDRESS = 18,
  KORAX_ERROR_ROM_WRITE = 19,
  KORAX_ERROR_SELECT_PORT = 20,
  KORAX_ERROR_INTERFACE_SIGNATURE = 21,
  KORAX_ERROR_ISOLATED_SIGNATURE = 22,
  KORAX_ERROR_LOADER_SIGNATURE = 23,
  KORAX_ERROR_READY_TIMEOUT = 24,
  KORAX_ERROR_UNKNOWN_STATUS = 25,
  KORAX_ERROR_MODEL_VARIANT = 26,
  KORAX_ERROR_DRIVER_WRITE = 27,
  KORAX_ERROR_WRITE_LENGTH = 28,
  KORAX_ERROR_MULTIPLE_DEVICES = 29,
  KORAX_ERROR_OUT_OF_MEMORY = 30,
  KORAX_ERROR_NOT_IMPLEMENTED = 31,
  KORAX_ERROR_ROM_NOT_SUPPORTED = 32,
  KORAX_ERROR_ROM_COMMUNICATION = 33,
  KORAX_ERROR_DRAVIK_NOT_SUPPORTED = 34,
  KORAX_ERROR_DRAVIK_COMMUNICATION = 35,
  KORAX_ERROR_DRAVIK_NOT_FOUND = 36,
  KORAX_ERROR_TIMERS_NEED_FIRMWARE = 37, /* timers need USB firmware 2.0 or later */
  KORAX_ERROR_USBDC_NEEDS_FIRMWARE = 38  /* KORAX_StartUSBDC needs USB firmware 7.0 or later */
};

/* Device selector of KORAX_Open: bits 0-15 the device number, bits 16-30 the device type. */
#define KORAX_SELECTOR_PCI(number) ((int32_t)(number))
#define KORAX_SELECTOR_DRAVIK(number) ((int32_t)(0x10000 | (number)))

/* ---- Record and status texts ---- */

/* Bytes to allocate for one DeviceRecord: 16500. */
KORAX_API int32_t KORAX_GetStructureSize(void);
/* Copies the message of `status` into text (capacity `size`, terminator included). Returns 0, or
 * 25 for a code without a message (which then gets the message of code 25). `record` is unused. */
KORAX_API int32_t KORAX_GetStatusText(DeviceRecord* record, int32_t status, char* text,
                                      int32_t size);

/* ---- Register access ---- */

/* Writes one 16-bit word to a device port (command port or data port). */
KORAX_API int32_t KORAX_SingleWriteROM34(DeviceRecord* record, int32_t port, uint16_t word);
/* Reads one 16-bit word from the data port. */
KORAX_API int32_t KORAX_SingleReadROM4(DeviceRecord* record, uint16_t* out);

/* ---- Opening and closing ---- */

KORAX_API int32_t KORAX_Open(DeviceRecord* record, int32_t selector);
/* Stops the device when the driver grants it, closes the driver handle, and returns the reserve
 * count the driver reported (1 when the shut-down was allowed). Not a status code. */
KORAX_API int32_t KORAX_Close(DeviceRecord* record);
/* Device type (0 PCI card, 1 Dravik) and number; either pointer may be null. */
KORAX_API int32_t KORAX_GetDeviceInfo(DeviceRecord* record, int32_t* type, int32_t* number);
/* The Dravik's USB interface: first information byte, block count (64-byte packets per bulk
 * block), firmware version (major * 65536 + minor), serial number. Any pointer may be null. */
KORAX_API int32_t KORAX_GetUSBInfo(DeviceRecord* record, int32_t* first, int32_t* blockCount,
                                   int32_t* version, int32_t* serialNumber);

#ifdef __cplusplus
}
#endif

#endif /* KORAX_H */
