/* KORAX host library: the exported interface.
 *
 * A program allocates KORAX_GetStructureSize() bytes for each device (a DeviceRecord), passes the
 * record to KORAX_Open, then to every device function, calls KORAX_Close, and frees the record.
 * Device functions return a status code: 0 for success, otherwise one of KORAX_ERROR_*, which
 * KORAX_GetStatusText describes.
 *
 * A record holds a device from KORAX_Open until KORAX_Close. A failed open leaves the record as
 * far as it got: once the open has chosen how to reach the driver, the record keeps that choice,
 * so a Dravik whose USB query failed (35) still holds its driver handle and every function works
 * on it (KORAX_LoadUSB brings back a microcontroller held in reset), and a record whose driver
 * device did not open (3) fails in the driver call as a device that went away would (27 on a
 * write, 13 on a read). Given a null record, a record that was never opened (zero-filled), one
 * whose open failed before that choice (6, 26, 29, 34), or a closed one, a device function does
 * nothing and returns KORAX_ERROR_DRIVER_NOT_INSTALLED (3). KORAX_GetDeviceInfo, which reaches no
 * driver, answers for any record but a null one. (A record with other contents that never went
 * through KORAX_Open cannot be checked.)
 * No function lets a C++ exception out: a device function that runs out of memory returns
 * KORAX_ERROR_OUT_OF_MEMORY (30), a container or catalogue function KORAX_U2F_MEMORY_ERROR, and
 * GetErrorType -1.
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

/* Calling convention of every exported function. On 32-bit Windows it is __stdcall (WINAPI), the
 * convention of the Windows API and of the DLLs that acquisition programs written in Visual Basic,
 * LabVIEW, Delphi and similar environments declare by default; the DLL exports the plain names (no
 * _name@N decoration), so callers find them by the names below. 64-bit Windows has one convention,
 * and elsewhere the platform's C convention applies, so nothing changes there (the Linux ABI is
 * the C one). A C or C++ program that includes this header gets the right convention by itself;
 * a caller declaring the functions itself on 32-bit Windows must declare them __stdcall. */
#if defined(_WIN32) && !defined(_WIN64)
#define KORAX_CALL __stdcall
#else
#define KORAX_CALL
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
KORAX_API int32_t KORAX_CALL KORAX_GetStructureSize(void);
/* Copies the message of `status` into text (capacity `size`, terminator included). Returns 0, or
 * 25 for a code without a message (which then gets the message of code 25). `record` is unused. */
KORAX_API int32_t KORAX_CALL KORAX_GetStatusText(DeviceRecord* record, int32_t status, char* text,
                                                 int32_t size);

/* ---- Register access ---- */

/* Writes one 16-bit word to a device port (command port or data port). */
KORAX_API int32_t KORAX_CALL KORAX_SingleWriteROM34(DeviceRecord* record, int32_t port,
                                                    uint16_t word);
/* Reads one 16-bit word from the data port; 14 when `out` is null. */
KORAX_API int32_t KORAX_CALL KORAX_SingleReadROM4(DeviceRecord* record, uint16_t* out);

/* ---- Opening and closing ---- */

/* On failure the record stays as far as the open got (see above); a driver handle that the open
 * got before a later step failed stays in it for KORAX_Close. A null record gives 3. */
KORAX_API int32_t KORAX_CALL KORAX_Open(DeviceRecord* record, int32_t selector);
/* Stops the device when the driver grants it, closes the driver handle, and returns the reserve
 * count the driver reported (1 when the shut-down was allowed). Not a status code. A record without
 * a driver handle (null, never opened, open failed before a handle, already closed, or any record
 * on the direct-port platform) gives 1, the count of a close that nobody else's hold stopped; a
 * failed open that did get a handle is closed normally. Afterwards the record holds no device. */
KORAX_API int32_t KORAX_CALL KORAX_Close(DeviceRecord* record);
/* Device type (0 PCI card, 1 Dravik) and number as opening decoded them from the selector, also
 * after a failed open or a close; either pointer may be null. Always 0 but for a null record. */
KORAX_API int32_t KORAX_CALL KORAX_GetDeviceInfo(DeviceRecord* record, int32_t* type,
                                                 int32_t* number);
/* The Dravik's USB interface: first information byte, block count (64-byte packets per bulk
 * block), firmware version (major * 65536 + minor), serial number. Any pointer may be null. */
KORAX_API int32_t KORAX_CALL KORAX_GetUSBInfo(DeviceRecord* record, int32_t* first,
                                              int32_t* blockCount, int32_t* version,
                                              int32_t* serialNumber);

/* ---- Driver services ---- */

/* Library or driver version: major, minor and two terminated texts. */
typedef struct VersionRecord {
  int32_t major;
  int32_t minor;
  char description[80];
  char date[80];
} VersionRecord;

/* The library's version into `library` and the driver's into `driver`; either may be null. The
 * library's part needs no open device. The driver record first gets major 0, minor 0 and the
 * library's texts, which stay there when asking the driver fails (3 without a driver handle, 6 when
 * the driver or the system version query fails). Texts the driver returns are terminated. A record
 * that cannot be written gives 30. */
KORAX_API int32_t KORAX_CALL KORAX_GetVersion(DeviceRecord* record, VersionRecord* library,
                                              VersionRecord* driver);
/* Stores the driver handle where `handle` points; a null or unwritable pointer gives 30. */
KORAX_API int32_t KORAX_CALL KORAX_GetDriverHandle(DeviceRecord* record, void** handle);
/* Asks the driver to reserve the device: 0 with *busy 1 while another holder has it, 0 with *busy
 * 0 when granted, 17 when refused otherwise. `busy` may be null; an unwritable one gives 30. */
KORAX_API int32_t KORAX_CALL KORAX_Reserve(DeviceRecord* record, int32_t* busy);
/* Gives the reservation back: 16 when the driver refuses. */
KORAX_API int32_t KORAX_CALL KORAX_Release(DeviceRecord* record);
/* Driver memory of `size` (passed through): the driver's 32-bit address is stored at `address`.
 * 3 without a driver handle, 31 on a platform without drivers or when the driver fails, 30 when it
 * allocates nothing or `address` cannot be written (then nothing is asked of the driver). */
KORAX_API int32_t KORAX_CALL KORAX_AllocateMemory(DeviceRecord* record, int32_t size,
                                                  uint32_t* address);
KORAX_API int32_t KORAX_CALL KORAX_FreeMemory(DeviceRecord* record);
/* The 64-byte PCI configuration header. On the Dravik: USB vendor (0-1) and product (2-3)
 * identifiers and the four results of KORAX_GetUSBInfo at 16, 20, 24 and 28, little-endian, all
 * other bytes 0. 3 without a driver handle, 31 when the driver fails, 30 when `block` cannot be
 * written (then nothing is asked of the driver). */
KORAX_API int32_t KORAX_CALL KORAX_ReadPCIConfig(DeviceRecord* record, uint8_t* block);
/* Sends the 64-byte header to the PCI card's driver; on the Dravik nothing is sent (0). 30 when
 * `block` cannot be read. */
KORAX_API int32_t KORAX_CALL KORAX_WritePCIConfig(DeviceRecord* record, const uint8_t* block);

/* ---- Bring-up ---- */

/* Loads firmware into the Dravik's USB microcontroller: `size` bytes of Intel HEX text (records of
 * types 0, 1 and 2, each line ended by CR LF, through an end-of-file record; every segment starting
 * below 0x2000). The whole text is checked before the microcontroller is held in reset, written
 * and released. Returns 0; 13 for any fault of the text (nothing is sent then); 35 when a driver
 * call fails (after a failed write the microcontroller stays in reset). */
KORAX_API int32_t KORAX_CALL KORAX_LoadUSB(DeviceRecord* record, int32_t size, const char* text);

/* Brings the device from power-up (or any earlier state) to loaded, verified logic and a reset
 * acquisition, ending with a two-sample self-test run whose outcome is not reported. On a Dravik it
 * first updates the USB firmware from "KORAX.U2F" when that file holds a newer version. `type`
 * chooses the isolated logic: 1 phase shift, 2 dynamic clamp, anything else standard. */
KORAX_API int32_t KORAX_CALL KORAX_Initialize(DeviceRecord* record, int32_t type);
/* The same hardware sequence without the firmware update, with the caller's interface image (8064
 * bytes) and isolated image (11904 bytes) in place of the built-in ones; null keeps a built-in one.
 */
KORAX_API int32_t KORAX_CALL KORAX_InitializeCustom(DeviceRecord* record,
                                                    const uint8_t* interfaceImage,
                                                    const uint8_t* isolatedImage);

/* ---- Acquisition set-up ---- */

/* Resets the FIFO logic and the host's FIFO counts; nothing is sent when already reset. */
KORAX_API int32_t KORAX_CALL KORAX_InitializeAcquisition(DeviceRecord* record);
/* Loads `length` (0 to 4096) sequencer words (low 16 bits of each sent); an unchanged sequence is
 * not sent again. A length out of range, or null entries for a length above 0, give 28. The
 * register form (the PCI card's) cannot express an empty sequence: a length of 0 runs 4096
 * entries. */
KORAX_API int32_t KORAX_CALL KORAX_SetSequence(DeviceRecord* record, int32_t length,
                                               const int32_t* entries);
/* Sampling interval (low 16 bits, the device's unit) and sampling mode flag; unchanged values are
 * not sent again, except an interval of 0, which is always sent. */
KORAX_API int32_t KORAX_CALL KORAX_SetSamplingInterval(DeviceRecord* record, int32_t interval,
                                                       int32_t samplingMode);
/* Range codes 0 to 3 of the eight analog inputs; only the two low bits of each code are sent, so a
 * code out of range cannot reach another set-up register. A null table gives 28. */
KORAX_API int32_t KORAX_CALL KORAX_SetRange(DeviceRecord* record, const int32_t* ranges);
KORAX_API int32_t KORAX_CALL KORAX_SetExternalTriggerMode(DeviceRecord* record, int32_t first,
                                                          int32_t second);
KORAX_API int32_t KORAX_CALL KORAX_SetDigitalInputMode(DeviceRecord* record,
                                                       int32_t inputModeConfig,
                                                       int32_t inputModeControl);
KORAX_API int32_t KORAX_CALL KORAX_SetBank(DeviceRecord* record, int32_t bank);
KORAX_API int32_t KORAX_CALL KORAX_SetDACShift(DeviceRecord* record, int32_t shift);
KORAX_API int32_t KORAX_CALL KORAX_Stop(DeviceRecord* record);

/* ---- FIFO transfer and status ---- */

/* Writes `count` output samples (28 for a count of 0 or less or null samples); reads `count`
 * acquired samples (14 likewise). Neither compares the count with what is available: ask first. */
KORAX_API int32_t KORAX_CALL KORAX_WriteFIFO(DeviceRecord* record, int32_t count,
                                             const uint16_t* samples);
KORAX_API int32_t KORAX_CALL KORAX_ReadFIFO(DeviceRecord* record, int32_t count, uint16_t* samples);
/* Samples acquired and not yet read, 0 to FIFO size - 1; with the overflow flag (0 or 1) of the
 * last position read, given also when this read failed. Before initialization (FIFO size 0) these
 * and KORAX_GetFIFOWriteAvailable return 31 without touching the device or the out values. Out
 * pointers may be null. */
KORAX_API int32_t KORAX_CALL KORAX_GetFIFOReadAvailable(DeviceRecord* record, int32_t* available);
KORAX_API int32_t KORAX_CALL KORAX_GetFIFOReadAvailableOverflow(DeviceRecord* record,
                                                                int32_t* available,
                                                                int32_t* overflow);
/* Samples that may be written: FIFO size - 1 - (written - read); 5 when more were read than
 * written. No device access. */
KORAX_API int32_t KORAX_CALL KORAX_GetFIFOWriteAvailable(DeviceRecord* record, int32_t* available);
/* The FIFO's size in samples (0 before initialization, and for a record that holds no device);
 * not a status. */
KORAX_API int32_t KORAX_CALL KORAX_GetFIFOSize(DeviceRecord* record);
/* The device's overflow flag, 0 or 1; 14 when `overflow` is null. */
KORAX_API int32_t KORAX_CALL KORAX_GetFIFOOverflow(DeviceRecord* record, int32_t* overflow);
/* Always 4, the status of a FIFO overflow. */
KORAX_API int32_t KORAX_CALL KORAX_GetStatusOverflow(void);
/* Whether an input clipped; 14 when `clipping` is null. */
KORAX_API int32_t KORAX_CALL KORAX_IsClipping(DeviceRecord* record, int32_t* clipping);

/* ---- Run control and timers ---- */

/* Starts the run: `startFlags` bit 0 chooses run code 2, bit 1 the Dravik's alternative start
 * request; `externalTrigger` 0 starts at once; `outputEnable` non-zero drives the outputs. */
KORAX_API int32_t KORAX_CALL KORAX_Start(DeviceRecord* record, int32_t startFlags,
                                         int32_t externalTrigger, int32_t outputEnable,
                                         int32_t reserved);
/* Starts the run when the Dravik's timer reaches `startTime`; 37 below USB firmware 2.0 (and on
 * the PCI card). */
KORAX_API int32_t KORAX_CALL KORAX_StartByTimer(DeviceRecord* record, int32_t startFlags,
                                                int32_t externalTrigger, int32_t outputEnable,
                                                int32_t reserved, int64_t startTime);
/* The Dravik's alternative start; 38 below USB firmware 7.0 (and on the PCI card). */
KORAX_API int32_t KORAX_CALL KORAX_StartUSBDC(DeviceRecord* record, int32_t startFlags,
                                              int32_t externalTrigger, int32_t outputEnable);
/* Stops the run when `stop` is set, then resets the acquisition when `initialize` is set. */
KORAX_API int32_t KORAX_CALL KORAX_StopAndInitialize(DeviceRecord* record, int32_t stop,
                                                     int32_t initialize);
/* Stop, reset, sequence (a length of 0 or less loads none), interval (0 or less sets none), start:
 * one request on newer Dravik firmware. A length above 0 without entries gives 28, and nothing is
 * sent. */
KORAX_API int32_t KORAX_CALL KORAX_SetupAcquisition(DeviceRecord* record, int32_t stop,
                                                    int32_t initialize, int32_t sequenceLength,
                                                    const int32_t* entries, int32_t interval,
                                                    int32_t samplingMode, int32_t start,
                                                    int32_t startFlags, int32_t externalTrigger,
                                                    int32_t outputEnable, int32_t reserved);
/* A complete small run: `outputCount` samples into the FIFO, the run until three samples past the
 * longer block, then `inputCount` samples read (the first three dropped), stop and reset. The
 * output and input buffers may be the same. 4 on an overflow or a failed FIFO query, 33 when the
 * run makes no progress for interval x 1.25 + 55 ms; a count above 0 without its buffer gives 28
 * (sequence, outputs) or 14 (inputs) and sends nothing, and so does an output or input count of
 * the FIFO's size - 3 or more (14), whose target the FIFO never reaches. */
KORAX_API int32_t KORAX_CALL KORAX_SmallRun(DeviceRecord* record, int32_t sequenceLength,
                                            const int32_t* entries, int32_t interval,
                                            int32_t samplingMode, int32_t outputCount,
                                            const uint16_t* outputSamples, int32_t inputCount,
                                            uint16_t* inputSamples, int32_t startFlags,
                                            int32_t externalTrigger);
/* The Dravik's timers (USB firmware 2.0 or later: else 37; 31 on the PCI card). Every out argument
 * may be null; the request is sent all the same. */
KORAX_API int32_t KORAX_CALL KORAX_GetTimer(DeviceRecord* record, uint64_t* timer);
KORAX_API int32_t KORAX_CALL KORAX_GetAcqTimer(DeviceRecord* record, uint64_t* first,
                                               uint64_t* second);
KORAX_API int32_t KORAX_CALL KORAX_ControlTimers(DeviceRecord* record, int32_t firstControl,
                                                 int32_t* firstReply, int32_t secondControl,
                                                 int32_t* secondReply);

/* ---- Auxiliary digital I/O ---- */

/* The low 16 bits of `value` on the auxiliary output lines; the ready light takes bit 0 of `light`.
 * The USB functions give 31 on a PCI card; the digital input's out pointer may be null. */

KORAX_API int32_t KORAX_CALL KORAX_WriteAuxiliaryDigitalOutput(DeviceRecord* record, int32_t value);
KORAX_API int32_t KORAX_CALL KORAX_SetReadyLight(DeviceRecord* record, int32_t light);
KORAX_API int32_t KORAX_CALL KORAX_SetUSBDigitalOutput(DeviceRecord* record, int32_t value);
KORAX_API int32_t KORAX_CALL KORAX_GetUSBDigitalInput(DeviceRecord* record, int32_t* value);
KORAX_API int32_t KORAX_CALL KORAX_SetUSBUserBit(DeviceRecord* record, int32_t value);

/* ---- Device program ROM ---- */

/* Caller addresses -0x1000, 0, 0x1000, ..., 0x6000 name the ROM's eight 4096-byte blocks (ROM
 * address = caller address + 0x1000); any other gives 18. ReadROM reads min(count, 4096) bytes
 * into buffer (14 when buffer is null). WriteROM programs the whole block from 4096 bytes of data
 * (28 when data is null) and reads it back (19 on a difference); it leaves the ROM-programmer logic
 * loaded, so the device needs a new initialization afterwards. A page-write ROM on the Dravik gives
 * 32 before it is written. */
KORAX_API int32_t KORAX_CALL KORAX_ReadROM(DeviceRecord* record, int32_t address, int32_t count,
                                           uint8_t* buffer);
KORAX_API int32_t KORAX_CALL KORAX_WriteROM(DeviceRecord* record, int32_t address,
                                            const uint8_t* data);

/* ---- PCI card ROM and serial number ---- */

/* The PCI card's ROM: 32768 bytes, eight sectors of 4096. A read takes 4096 bytes from any start
 * address, written to the card as 16-bit addresses that run on from it (the ROM decodes 15 bits).
 * A write programs the sector at a multiple of 4096 (18 for any other address) and does not read
 * it back: read the sector to check it. 32 on the Dravik. The serial number is ROM bytes 0-3,
 * little-endian; on the Dravik the USB interface's. */
KORAX_API int32_t KORAX_CALL KORAX_ReadPCIROMSector(DeviceRecord* record, int32_t address,
                                                    uint8_t* buffer);
KORAX_API int32_t KORAX_CALL KORAX_WritePCIROMSector(DeviceRecord* record, int32_t address,
                                                     const uint8_t* data);
KORAX_API int32_t KORAX_CALL KORAX_GetPCISerialNumber(DeviceRecord* record, uint32_t* serial);

/* ---- Firmware container (U2F) and diagnostic error codes ---- */

/* 32-bit diagnostic code of the container and catalogue functions; 0 is success. */
typedef uint32_t ErrorCode;

#define KORAX_U2F_SUCCESS ((ErrorCode)0x00000000u)
#define KORAX_U2F_VERSION_ERROR ((ErrorCode)0x89000000u)
#define KORAX_U2F_PRODUCT_ERROR ((ErrorCode)0x89010000u)   /* file of another product */
#define KORAX_U2F_OPEN_FILE_ERROR ((ErrorCode)0x89100000u) /* file cannot be opened */
#define KORAX_U2F_MEMORY_ERROR ((ErrorCode)0x89400000u)    /* unusable caller memory */
#define KORAX_U2F_PARAMETER_ERROR ((ErrorCode)0x89700000u) /* number not in the catalogue */
#define KORAX_U2F_READ_FILE_ERROR ((ErrorCode)0x89b00000u) /* file too short */
#define KORAX_U2F_SEEK_FILE_ERROR ((ErrorCode)0x89b10000u)
#define KORAX_U2F_CHECKSUM_ERROR ((ErrorCode)0x89b20000u)
#define KORAX_U2F_CHUNK_ERROR ((ErrorCode)0x89b30000u) /* chunk size with bit 31 set */

/* ID types of GetInfoU2F. */
#define KORAX_U2F_ID_PRODUCT 0u
#define KORAX_U2F_ID_FUNCTION 1u /* per product */
#define KORAX_U2F_ID_DEVICE 2u   /* per product */
#define KORAX_U2F_ID_CHIP 3u
#define KORAX_U2F_ID_SPEED 4u
#define KORAX_U2F_ID_MEMORY 5u
#define KORAX_U2F_ID_ALGORITHM 6u
#define KORAX_U2F_ID_ERROR 7u

/* File header, 16 bytes at offset 0 (all words little-endian). */
typedef struct U2FFileHeader {
  int32_t fileStamp;
  int32_t product;
  uint32_t chunkCount;
  uint32_t checksum; /* fileStamp + product + chunkCount + 0x12345678 */
} U2FFileHeader;

/* Chunk header, 36 bytes; `size` data bytes, pad to 4 and a data checksum word follow it. */
typedef struct U2FChunkHeader {
  int32_t function;
  int32_t version;
  int32_t device;
  int32_t chip;
  int32_t speed;
  int32_t memory;
  int32_t size;
  int32_t algorithm;
  int32_t checksum; /* sum of the eight words before it + 0x12345678 */
} U2FChunkHeader;

/* A caller's chunk pattern: -1 matches any value (and is filled with the matched chunk's value),
 * `version` and `size` also match any value when 0; `checksum` is never compared. */
typedef struct U2FSelector {
  int32_t function;
  int32_t version;
  int32_t device;
  int32_t chip;
  int32_t speed;
  int32_t memory;
  int32_t size;
  int32_t algorithm;
  int32_t checksum;
} U2FSelector;

/* Reads and checks the file header of `fileName` (a plain or SZDD-compressed file). */
KORAX_API ErrorCode KORAX_CALL GetHeaderU2F(const char* fileName, U2FFileHeader* header);
/* For each selector, the version and size of the chunk it matches (-1 and 0 when none); `product`
 * -1 accepts any file. fileStampOut, versions and sizes may be null. */
KORAX_API ErrorCode KORAX_CALL GetSizeU2F(const char* fileName, int32_t product,
                                          uint32_t selectorCount, U2FSelector* selectors,
                                          int32_t* fileStampOut, int32_t* versions, int32_t* sizes);
/* Copies the data of the chunk that selector i matches into destinations[i] (which must hold the
 * chunk's size); ends once selectorCount chunks are fetched. fileStampOut, versions, destinations
 * and its entries may be null. */
KORAX_API ErrorCode KORAX_CALL DecodeU2F(const char* fileName, int32_t product,
                                         uint32_t selectorCount, U2FSelector* selectors,
                                         int32_t* fileStampOut, int32_t* versions,
                                         uint8_t* const* destinations);
/* Describes `code` in one line within `capacity` bytes of text: 0 when the whole description
 * fitted, -1 otherwise (the part that fitted is in text). A text cut to the capacity is not
 * always terminated: "Success" fills a capacity below 8 without a terminator. */
KORAX_API int32_t KORAX_CALL GetErrorType(ErrorCode code, uint32_t capacity, char* text);
/* The catalogue text of `code` for ID type `idType` (`product` for the function and device types)
 * into min(capacity, 128) bytes of text: 0, or KORAX_U2F_PARAMETER_ERROR with a "not defined"
 * text, or KORAX_U2F_MEMORY_ERROR. The rest of those bytes are zero-filled; a text of that many
 * characters or more is cut to them and then carries no terminator. */
KORAX_API ErrorCode KORAX_CALL GetInfoU2F(uint32_t idType, uint32_t product, int32_t code,
                                          uint32_t capacity, char* text);

#ifdef __cplusplus
}
#endif

#endif /* KORAX_H */
