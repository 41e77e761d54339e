// Reading and programming one block of the device's program ROM.
//
// Programming needs no status from the chip: it follows the chip's command sequences with fixed
// waits and then reads the block back, so a failed write shows as a byte that differs.
#include <algorithm>
#include <span>

#include "api/c_boundary.h"
#include "bringup/logic_download.h"
#include "bringup/logic_images.h"
#include "bringup/rom_byte.h"
#include "rom/program_rom_bus.h"
#include "transport/register_transport.h"

namespace korax {
namespace {

constexpr int32_t kPageWriteMicroseconds = 10000;  // the page chip's longest page write
constexpr int32_t kByteProgramMicroseconds = 20;   // the sector chip's longest byte program
constexpr int32_t kEraseSpinMicroseconds = 10000;
// The sector erase takes 18 ms typically and up to 25 ms, longer than the 10 ms spin before it:
// bytes sent to a chip still erasing are ignored. The sleep makes the wait cover the longest erase
// even when the system's sleep ends a timer tick early.
constexpr int32_t kEraseSleepMicroseconds = 20000;
constexpr int32_t kCloseWaitMicroseconds = 10;
constexpr std::uint16_t kSectorEraseWord = kRomDataByte | jedec::kSectorErase;

using Block = std::span<const std::uint8_t, kRomBlockBytes>;

int32_t readRom(DeviceRecord* record, int32_t address, int32_t count, std::uint8_t* buffer) {
  const auto start = romAddress(address);
  if (!start) return KORAX_ERROR_ROM_ADDRESS;
  if (count > 0 && buffer == nullptr) return KORAX_ERROR_READ_LENGTH;
  for (int32_t i = 0; i < std::min(count, kRomBlockBytes); ++i) {
    int32_t byte = 0;
    const int32_t status = readRomByte(record, *start + i, &byte);
    if (status != KORAX_SUCCESS) return status;
    buffer[i] = static_cast<std::uint8_t>(byte);
  }
  return KORAX_SUCCESS;
}

// 32 pages of 128 bytes, each let through by the protection sequence and written by the chip once
// no byte follows; the chip then needs up to 10 ms.
int32_t writePages(DeviceRecord* record, int32_t start, Block data) {
  for (int32_t page = 0; page < kRomBlockBytes; page += jedec::kPageBytes) {
    int32_t status = romCommand(record, kRomProgram);
    for (int32_t i = page; status == KORAX_SUCCESS && i < page + jedec::kPageBytes; ++i)
      status = romBusWrite(record, start + i, data[i]);
    if (status != KORAX_SUCCESS) return status;
    spinMicroseconds(record, kPageWriteMicroseconds);
  }
  return KORAX_SUCCESS;
}

// Erase prefix (80 after the sequence, then AA, 55) and 30 at the sector's start.
int32_t eraseSector(DeviceRecord* record, int32_t start) {
  int32_t status = romCommand(record, kRomErasePrefix);
  if (status == KORAX_SUCCESS)
    status = romBusWrite(record, jedec::kCommandAddress1, jedec::kUnlock1);
  if (status == KORAX_SUCCESS)
    status = romBusWrite(record, jedec::kCommandAddress2, jedec::kUnlock2);
  if (status == KORAX_SUCCESS)
    status = writeRegister(record, record->commandPort, kSectorEraseWord);
  if (status == KORAX_SUCCESS)
    status = writeRegister(record, record->dataPort, static_cast<std::uint16_t>(start));
  if (status == KORAX_SUCCESS)
    status =
        writeRegister(record, record->dataPort, static_cast<std::uint16_t>(start) | kRomStrobe);
  if (status != KORAX_SUCCESS) return status;
  spinMicroseconds(record, kEraseSpinMicroseconds);
  sleepAtLeastMicroseconds(kEraseSleepMicroseconds);
  return KORAX_SUCCESS;
}

int32_t writeSector(DeviceRecord* record, int32_t start, Block data) {
  int32_t status = eraseSector(record, start);
  for (int32_t i = 0; status == KORAX_SUCCESS && i < kRomBlockBytes; ++i) {
    status = romCommand(record, kRomProgram);
    if (status == KORAX_SUCCESS) status = romBusWrite(record, start + i, data[i]);
    if (status == KORAX_SUCCESS) spinMicroseconds(record, kByteProgramMicroseconds);
  }
  return status;
}

int32_t readBack(DeviceRecord* record, int32_t start, Block data) {
  for (int32_t i = 0; i < kRomBlockBytes; ++i) {
    int32_t byte = 0;
    const int32_t status = readRomByte(record, start + i, &byte);
    if (status != KORAX_SUCCESS) return status;
    if (byte != data[i]) return KORAX_ERROR_ROM_WRITE;
  }
  return KORAX_SUCCESS;
}

// The page chip takes a page only while its bytes come within its byte-load window (at most
// 200 microseconds). Over USB every register word is a transfer of its own, a bus write of three
// words takes longer than the window, and the page load lapses before its first byte: nothing
// would be written. The block is left as it is, and the caller learns why at once.
bool pagesCannotKeepUp(const DeviceRecord* record, int32_t identification) {
  return record->isUsb == 1 && identification != kRomIdSectorErase;
}

int32_t writeRom(DeviceRecord* record, int32_t address, const std::uint8_t* bytes) {
  const auto start = romAddress(address);
  if (!start) return KORAX_ERROR_ROM_ADDRESS;
  if (bytes == nullptr) return KORAX_ERROR_WRITE_LENGTH;
  const Block data(bytes, kRomBlockBytes);
  int32_t identification = 0;
  int32_t status = identifyRom(record, &identification);
  if (status != KORAX_SUCCESS) return status;
  if (pagesCannotKeepUp(record, identification)) return KORAX_ERROR_ROM_NOT_SUPPORTED;
  status = loadCommandImage(record, romProgrammerImage);
  if (status == KORAX_SUCCESS)
    status = writeRegister(record, record->commandPort, kRomBusWritesOpen);
  if (status != KORAX_SUCCESS) return status;
  status = identification == kRomIdSectorErase ? writeSector(record, *start, data)
                                               : writePages(record, *start, data);
  if (status == KORAX_SUCCESS)
    status = writeRegister(record, record->commandPort, kRomBusWritesClosed);
  if (status != KORAX_SUCCESS) return status;
  sleepAtLeastMicroseconds(kCloseWaitMicroseconds);
  return readBack(record, *start, data);
}

}  // namespace
}  // namespace korax

using korax::deviceCall;

extern "C" KORAX_API int32_t KORAX_ReadROM(DeviceRecord* record, int32_t address, int32_t count,
                                           uint8_t* buffer) {
  return deviceCall(record, [&] { return korax::readRom(record, address, count, buffer); });
}

extern "C" KORAX_API int32_t KORAX_WriteROM(DeviceRecord* record, int32_t address,
                                            const uint8_t* data) {
  return deviceCall(record, [&] { return korax::writeRom(record, address, data); });
}
