/*
 * Builds one virtual device from its options and routes register access on the PCI card's ports to
 * the interface board or the card ROM. The constructor fits either the card ROM or the Dravik
 * firmware, so the port functions test pciRom before using it. Offsets they do not know ignore
 * writes and read as 0xFFFF. The functions here do not lock the core's mutex themselves.
 */
#include "sim/device_core.h"

#include "sim/dravik_firmware.h"

namespace korax::sim {
namespace {

InterfaceOptions interfaceOptions(const VirtualDeviceOptions& options) {
  InterfaceOptions board;
  board.fifoSamples = options.fifoSamples;
  board.programRom = options.programRom;
  board.busyMicroseconds = options.busyMicroseconds;
  board.externalTriggerPresent = options.externalTriggerPresent;
  board.keepGroundTruth = options.keepGroundTruth;
  board.romClock = options.romClock;
  return board;
}

}  // namespace

// Reserving again with the handle that already holds the device succeeds. No count is kept, so a
// single release frees it.
bool Reservation::reserve(const void* handle) {
  if (anotherClient || (holder_ != nullptr && holder_ != handle)) return false;
  holder_ = handle;
  return true;
}

void Reservation::release(const void* handle) {
  if (holder_ == handle) holder_ = nullptr;
}

// The board is built from the members options, clock and faults, so they must stay declared before
// it in the struct. deviceClock has been moved from by then.
DeviceCore::DeviceCore(const VirtualDeviceOptions& deviceOptions,
                       std::shared_ptr<platform::Clock> deviceClock)
    : options(deviceOptions),
      clock(std::move(deviceClock)),
      board(interfaceOptions(options), clock, faults) {
  // Program ROM: erased, with the FIFO-size flag in byte 3.
  board.programRom().contents()[3] = options.fifoSamples == 0x40000 ? 0x00 : 0x01;
  board.programRom().setWornCell(options.programRomWornCell);
  faults.sequencerStalled = options.sequencerStalled;
  if (options.unplugAfterMilliseconds)
    faults.unpluggedFrom =
        clock->nowMicroseconds() + std::uint64_t{*options.unplugAfterMilliseconds} * 1000;
  if (options.kind == DeviceKind::kPciCard) {
    pciRom = std::make_unique<PciCardRom>(options.pciRom, options.serialNumber,
                                          options.romClock ? options.romClock : clock);
    pciRom->chip().setWornCell(options.pciRomWornCell);
  } else {
    firmware = std::make_unique<DravikFirmware>(*this);
  }
}

// Defaulted here because the header only forward-declares DravikFirmware, and unique_ptr needs the
// complete type to delete it.
DeviceCore::~DeviceCore() = default;

void DeviceCore::chargeWords(std::size_t words) {
  // About half a microsecond per register access; a single word costs only the driver call.
  clock->charge(words / 2);
}

void DeviceCore::portWrite(int offset, const std::uint16_t* words, std::size_t count) {
  switch (offset) {
    case 0:
      board.writeCommandWords(words, count);
      break;
    case 4:
      board.writeDataWords(words, count);
      break;
    case PciCardRom::kAddressRegister:
    case PciCardRom::kDataRegister:
      if (pciRom)
        for (std::size_t i = 0; i < count; ++i) pciRom->writeRegister(offset, words[i]);
      break;
    default:
      break;
  }
}

void DeviceCore::portRead(int offset, std::uint16_t* words, std::size_t count) {
  switch (offset) {
    case 0:
      // The status is asked for again for each word, so a block read follows the board's state as
      // it changes.
      for (std::size_t i = 0; i < count; ++i) words[i] = board.statusWord();
      break;
    case 4:
      board.readDataWords(words, count);
      break;
    case PciCardRom::kAddressRegister:
    case PciCardRom::kDataRegister:
      for (std::size_t i = 0; i < count; ++i)
        words[i] = pciRom ? pciRom->readRegister(offset) : 0xFFFF;
      break;
    default:
      for (std::size_t i = 0; i < count; ++i) words[i] = 0xFFFF;
      break;
  }
}

}  // namespace korax::sim
