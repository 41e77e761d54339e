/*
 * Reads, identifies and reprograms the ROM of a PCI card through an address register and a data
 * register, and fetches the serial number. Each access sets the address and then uses the data
 * register; the command sequences are built from such cycles, and the two sector writers from the
 * sequences. A sector write identifies the chip first, picks the writer from the answer, and polls
 * the chip after the erase and after each page or byte. The first failing status ends the
 * operation and goes back to the caller.
 */
#include "rom/pci_rom.h"

#include "api/c_boundary.h"
#include "korax.h"
#include "platform/platform.h"
#include "rom/jedec.h"
#include "transport/device_info.h"
#include "transport/register_transport.h"

namespace korax {
namespace {

constexpr uint16_t kWriteCycle = 0x8000;  // bit 15 on the data register: write the low byte
// Bit 6 of a read flips from one read to the next while the chip is busy with an erase or a
// program.
constexpr uint16_t kToggleBit = 0x40;

int32_t addressPort(const DeviceRecord* record) {
  return record->commandPort + kPciRomAddressOffset;
}
int32_t dataPort(const DeviceRecord* record) {
  return record->commandPort + kPciRomDataOffset;
}

// The address must go first, because the data register acts on the cell last addressed. Byte 0xAA
// goes out as 0x80AA; without bit 15 it would not be a write.
int32_t writeCycle(DeviceRecord* record, int32_t address, uint16_t byte) {
  const int32_t status = writeRegister(record, addressPort(record), static_cast<uint16_t>(address));
  if (status != KORAX_SUCCESS) return status;
  return writeRegister(record, dataPort(record), static_cast<uint16_t>(kWriteCycle | byte));
}

// The byte (low 8 bits) is stored even when only the read fails: callers keep what was read.
int32_t readCycle(DeviceRecord* record, int32_t address, uint8_t* byte) {
  const int32_t status = writeRegister(record, addressPort(record), static_cast<uint16_t>(address));
  if (status != KORAX_SUCCESS) return status;
  int32_t word = 0;
  const int32_t read = readRegister(record, dataPort(record), &word);
  *byte = static_cast<uint8_t>(word & 0xFF);
  return read;
}

// Passes 0x0000, 0x1000 and so on up to 0x7000, so the last cell a writer reaches is 0x7000 +
// 0xFFF = 0x7FFF.
bool validSector(int32_t address) {
  return address >= 0 && address < kPciRomBytes && address % kPciRomSectorBytes == 0;
}

// The AA, 55 pair that opens every command. It stands apart from pciRomCommand because an erase
// needs it a second time, after the prefix.
int32_t unlock(DeviceRecord* record) {
  const int32_t status = writeCycle(record, jedec::kCommandAddress1, jedec::kUnlock1);
  return status != KORAX_SUCCESS ? status
                                 : writeCycle(record, jedec::kCommandAddress2, jedec::kUnlock2);
}

// Page-write chip: 32 loads of 128 bytes, each written when the page is full.
int32_t programByPages(DeviceRecord* record, int32_t sector, const uint8_t* data) {
  for (int32_t page = 0; page < kPciRomSectorBytes; page += jedec::kPageBytes) {
    // Each page needs its own program sequence. If it fails, the status checks skip the loads and
    // the wait, and the function returns before the next page.
    int32_t status = pciRomCommand(record, PciRomCommand::kProgram);
    for (int32_t i = page; status == KORAX_SUCCESS && i < page + jedec::kPageBytes; ++i)
      status = writeCycle(record, sector + i, data[i]);
    // The chip ignores a new sequence while it stores the page, so the next one has to wait for
    // this poll.
    if (status == KORAX_SUCCESS) status = waitPciRomReady(record, sector);
    if (status != KORAX_SUCCESS) return status;
  }
  return KORAX_SUCCESS;
}

// Sector-erase chip: erase the sector, then program it byte by byte.
int32_t programBySectorErase(DeviceRecord* record, int32_t sector, const uint8_t* data) {
  // The full erase is six cycles: AA, 55, 80, AA, 55, then 30. Only the last goes to the sector's
  // own address, which selects what is erased.
  int32_t status = pciRomCommand(record, PciRomCommand::kErase);
  if (status == KORAX_SUCCESS) status = unlock(record);
  if (status == KORAX_SUCCESS) status = writeCycle(record, sector, jedec::kSectorErase);
  if (status == KORAX_SUCCESS) status = waitPciRomReady(record, sector);
  // Programming can only turn 1 bits into 0, so no byte is sent unless the erase and its wait
  // succeeded. Each byte takes a whole command sequence and its own poll.
  for (int32_t i = 0; status == KORAX_SUCCESS && i < kPciRomSectorBytes; ++i) {
    status = pciRomCommand(record, PciRomCommand::kProgram);
    if (status == KORAX_SUCCESS) status = writeCycle(record, sector + i, data[i]);
    if (status == KORAX_SUCCESS) status = waitPciRomReady(record, sector + i);
  }
  return status;
}

}  // namespace

int32_t pciRomCommand(DeviceRecord* record, PciRomCommand kind) {
  int32_t status = unlock(record);
  if (status != KORAX_SUCCESS) return status;
  const auto code = static_cast<int32_t>(kind);
  status = writeCycle(record, jedec::kCommandAddress1, jedec::commandByte(code));
  // The wait runs even when the command write failed; that status is still returned afterwards.
  if (jedec::waitsAfter(code)) sleepAtLeastMicroseconds(jedec::kIdentificationWaitMicroseconds);
  return status;
}

// In identification mode cells 0 and 1 give the chip's codes instead of stored data, so the mode
// must be switched off before normal reads. Codes 0xBF and 0xB5 give 0xBFB5. The value is stored
// before the switch-off, so it is set even if that last command fails.
int32_t identifyPciRom(DeviceRecord* record, uint16_t* value) {
  uint8_t manufacturer = 0;
  uint8_t device = 0;
  int32_t status = pciRomCommand(record, PciRomCommand::kIdentifyOn);
  if (status == KORAX_SUCCESS) status = readCycle(record, 0, &manufacturer);
  if (status == KORAX_SUCCESS) status = readCycle(record, 1, &device);
  if (status != KORAX_SUCCESS) return status;
  *value = static_cast<uint16_t>(manufacturer << 8 | device);
  return pciRomCommand(record, PciRomCommand::kIdentifyOff);
}

int32_t waitPciRomReady(DeviceRecord* record, int32_t address) {
  platform::Services& os = platform::active();
  const uint32_t start = os.tickCount();
  for (;;) {
    uint8_t first = 0;
    uint8_t second = 0;
    int32_t status = readCycle(record, address, &first);
    if (status == KORAX_SUCCESS) status = readCycle(record, address, &second);
    if (status != KORAX_SUCCESS) return status;
    if ((first & kToggleBit) == (second & kToggleBit)) return KORAX_SUCCESS;
    // Tested only after a pair that differed, so a chip that has finished passes however long the
    // reads took.
    if (os.tickCount() - start > kPciRomWaitMilliseconds) return KORAX_ERROR_ROM_COMMUNICATION;
  }
}

// The buffer must hold 4096 bytes, as no length is passed. After a failure the bytes read before
// it remain there.
int32_t readPciRomSector(DeviceRecord* record, int32_t address, uint8_t* buffer) {
  if (record->isUsb == 1) return KORAX_ERROR_ROM_NOT_SUPPORTED;
  if (buffer == nullptr) return KORAX_ERROR_READ_LENGTH;
  // Reading cannot harm the ROM, so any start is taken: the address register holds 16 bits, and
  // the addresses run on from `address` modulo 0x10000.
  for (int32_t i = 0; i < kPciRomSectorBytes; ++i) {
    // The unsigned sum wraps instead of overflowing: from 0xFFFF the next cell is 0x0000, and
    // address -1 starts at 0xFFFF.
    const auto cell = static_cast<std::uint16_t>(static_cast<std::uint32_t>(address) + i);
    const int32_t status = readCycle(record, cell, &buffer[i]);
    if (status != KORAX_SUCCESS) return status;
  }
  return KORAX_SUCCESS;
}

// The device, address and pointer checks come before the first bus cycle, so a refused call sends
// nothing to the ROM.
int32_t writePciRomSector(DeviceRecord* record, int32_t address, const uint8_t* data) {
  if (record->isUsb == 1) return KORAX_ERROR_ROM_NOT_SUPPORTED;
  if (!validSector(address)) return KORAX_ERROR_ROM_ADDRESS;
  if (data == nullptr) return KORAX_ERROR_WRITE_LENGTH;
  uint16_t chip = 0;
  int32_t status = identifyPciRom(record, &chip);
  if (status != KORAX_SUCCESS) return status;
  // The sector is not read back here: a caller that wants to know reads it (korax pci-rom write
  // does, and names the first byte that differs).
  return chip == kPciRomSectorChip ? programBySectorErase(record, address, data)
                                   : programByPages(record, address, data);
}

// Bytes 0x78, 0x56, 0x34, 0x12 in cells 0 to 3 give 0x12345678. The result starts at 0 and is
// built in place, so a failure midway leaves the bytes gathered so far.
int32_t readPciSerialNumber(DeviceRecord* record, uint32_t* serial) {
  if (serial == nullptr) return KORAX_ERROR_READ_LENGTH;
  *serial = 0;
  if (record->isUsb == 1) {
    int32_t number = 0;
    const int32_t status = queryUsbInfo(record, nullptr, nullptr, nullptr, &number);
    if (status == KORAX_SUCCESS) *serial = static_cast<uint32_t>(number);
    return status;
  }
  for (int32_t i = 0; i < 4; ++i) {
    uint8_t byte = 0;
    const int32_t status = readCycle(record, i, &byte);
    *serial |= static_cast<uint32_t>(byte) << (8 * i);
    if (status != KORAX_SUCCESS) return status;
  }
  return KORAX_SUCCESS;
}

}  // namespace korax

using korax::deviceCall;

extern "C" KORAX_API int32_t KORAX_ReadPCIROMSector(DeviceRecord* record, int32_t address,
                                                    uint8_t* buffer) {
  return deviceCall(record, [&] { return korax::readPciRomSector(record, address, buffer); });
}

extern "C" KORAX_API int32_t KORAX_WritePCIROMSector(DeviceRecord* record, int32_t address,
                                                     const uint8_t* data) {
  return deviceCall(record, [&] { return korax::writePciRomSector(record, address, data); });
}

// Unlike the two sector calls, which refuse a USB device, this one has a path for it.
extern "C" KORAX_API int32_t KORAX_GetPCISerialNumber(DeviceRecord* record, uint32_t* serial) {
  return deviceCall(record, [&] { return korax::readPciSerialNumber(record, serial); });
}
