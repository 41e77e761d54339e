/*
 * Drives the program ROM's bus through the device's command and data ports, and builds the command
 * sequences and the chip identification on it. The programmer logic must be loaded and bus writes
 * opened before a write cycle, and bus writes closed again before a byte is read. identifyRom does
 * all of this itself and ends with bus writes closed, so a caller that goes on to program must
 * open them again.
 */
#include "rom/program_rom_bus.h"

#include "bringup/logic_download.h"
#include "bringup/logic_images.h"
#include "rom/jedec.h"
#include "transport/register_transport.h"

namespace korax {
namespace {

// Caller address 0 is ROM address 0x1000; the first block is reached with -0x1000.
constexpr int32_t kCallerOffset = 0x1000;
constexpr std::uint16_t kAddressBits = 0x7FFF;

// The first two words of a bus write cycle: the byte and the address, strobe low.
int32_t romBusSetUp(DeviceRecord* record, int32_t address, std::uint8_t byte) {
  // The command port carries the data byte and the data port the address, so both are in place
  // before the strobe.
  int32_t status = writeRegister(record, record->commandPort, kRomDataByte | byte);
  if (status == KORAX_SUCCESS)
    status =
        writeRegister(record, record->dataPort, static_cast<std::uint16_t>(address) & kAddressBits);
  return status;
}

// Repeats the address with the strobe bit added, which completes the cycle that romBusSetUp began.
int32_t romBusStrobe(DeviceRecord* record, int32_t address) {
  return writeRegister(record, record->dataPort, static_cast<std::uint16_t>(address) | kRomStrobe);
}

// With bus writes closed, a data-port write sets the ROM address and a read gives its byte.
int32_t readRomBusByte(DeviceRecord* record, std::uint16_t address, int32_t* byte) {
  int32_t status = writeRegister(record, record->dataPort, address);
  int32_t word = 0;
  if (status == KORAX_SUCCESS) status = readRegister(record, record->dataPort, &word);
  // Stored only on success; after a failure the caller's value is unchanged.
  if (status == KORAX_SUCCESS) *byte = word & 0xFF;
  return status;
}

// Loads the programmer logic, opens bus writes and sends one command sequence.
int32_t commandWithFreshLogic(DeviceRecord* record, int32_t kind) {
  int32_t status = loadCommandImage(record, romProgrammerImage);
  if (status == KORAX_SUCCESS)
    status = writeRegister(record, record->commandPort, kRomBusWritesOpen);
  if (status == KORAX_SUCCESS) status = romCommand(record, kind);
  return status;
}

}  // namespace

std::optional<int32_t> romAddress(int32_t callerAddress) {
  // Added in 64 bits, so a caller address near INT32_MAX is rejected by the range check instead of
  // overflowing.
  const std::int64_t address = std::int64_t{callerAddress} + kCallerOffset;
  if (address < 0 || address >= kProgramRomBytes || address % kRomBlockBytes != 0)
    return std::nullopt;
  return static_cast<int32_t>(address);
}

int32_t romBusWrite(DeviceRecord* record, int32_t address, std::uint8_t byte) {
  const int32_t status = romBusSetUp(record, address, byte);
  return status != KORAX_SUCCESS ? status : romBusStrobe(record, address);
}

int32_t romCommand(DeviceRecord* record, int32_t kind) {
  int32_t status = romBusWrite(record, jedec::kCommandAddress1, jedec::kUnlock1);
  if (status == KORAX_SUCCESS)
    status = romBusWrite(record, jedec::kCommandAddress2, jedec::kUnlock2);
  if (status == KORAX_SUCCESS)
    status = romBusSetUp(record, jedec::kCommandAddress1, jedec::commandByte(kind));
  if (status != KORAX_SUCCESS) return status;
  // Once the strobe has been attempted, the identification wait follows even if it failed; a
  // failure before it returns without waiting.
  status = romBusStrobe(record, jedec::kCommandAddress1);
  if (jedec::waitsAfter(kind)) sleepAtLeastMicroseconds(jedec::kIdentificationWaitMicroseconds);
  return status;
}

// Codes 0xBF and 0xB5 give 0xBF * 256 + 0xB5 = 0xBFB5.
int32_t identifyRom(DeviceRecord* record, int32_t* value) {
  int32_t status = commandWithFreshLogic(record, kRomIdentifyOn);
  if (status == KORAX_SUCCESS)
    status = writeRegister(record, record->commandPort, kRomBusWritesClosed);
  int32_t high = 0;
  int32_t low = 0;
  if (status == KORAX_SUCCESS) status = readRomBusByte(record, 0, &high);
  if (status == KORAX_SUCCESS) status = readRomBusByte(record, 1, &low);
  if (status != KORAX_SUCCESS) return status;
  *value = high * 256 + low;
  // Bus writes were closed for the two reads, so the switch-off command needs them opened again,
  // which this helper does after reloading the logic.
  status = commandWithFreshLogic(record, kRomIdentifyOff);
  if (status != KORAX_SUCCESS) return status;
  return writeRegister(record, record->commandPort, kRomBusWritesClosed);
}

}  // namespace korax
