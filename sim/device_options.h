// What a virtual device is: its kind, number, fitted parts and firmware.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "platform/trace.h"
#include "sim/interface_board.h"
#include "sim/rom_chip.h"

namespace korax::sim {

enum class DeviceKind { kPciCard, kDravik };

// Which form of the PCI driver is installed: the NT kernel driver (file read and write, names
// \\.\KORAX and \\.\KORAXDn) or the 95/98 VxD (word transfers by device control, names
// \\.\KORAXDn and, for the first card, \\.\KORAX.VXD).
enum class PciDriverForm { kNt, kVxd };

struct VirtualDeviceOptions {
  DeviceKind kind = DeviceKind::kPciCard;
  int deviceNumber = 0;                  // 0 for the first device of its kind
  std::uint32_t fifoSamples = 0x100000;  // 0x100000 or 0x40000; sets ROM byte 3
  RomChipKind programRom = RomChipKind::kPageWrite;
  RomChipKind pciRom = RomChipKind::kSectorErase;
  // A worn-out cell of the program ROM or the PCI card's ROM: it programs and erases no more.
  std::optional<std::uint32_t> programRomWornCell;
  std::optional<std::uint32_t> pciRomWornCell;
  // The device goes away (cable pulled, chassis switched off) this many milliseconds after it is
  // made: from then on every driver operation fails and no open finds it. Unset: never.
  std::optional<std::uint32_t> unplugAfterMilliseconds;
  // The sequencer takes no steps (a start the device ignored, a stopped sample clock).
  bool sequencerStalled = false;
  std::uint32_t serialNumber = 10000;
  PciDriverForm pciDriver = PciDriverForm::kNt;
  std::uint16_t ioBase = 0x3E0;  // direct port access

  // The Dravik: the firmware running at power-up, its block count, and which drivers answer.
  std::uint32_t usbFirmwareVersion = 0x70000;
  // The microcontroller comes up held in reset, as a download that failed half-way leaves it: no
  // firmware request is answered until a download releases it.
  bool usbCpuHeld = false;
  std::uint8_t usbBlockCount = 8;
  bool koraxUsbDriver = true;                 // \\.\KORAXUn
  bool genericUsbDriver = true;               // \\.\EZUSB-n
  std::uint32_t usbBytesPerMicrosecond = 40;  // bulk transfer time charged to the clock (0: none)
  // Time every USB operation that crosses the bus waits on the clock before the device sees it:
  // one high-speed microframe (see sim/README.md).
  std::uint32_t usbRequestMicroseconds = 125;

  std::uint32_t busyMicroseconds = kDefaultBusyMicroseconds;  // ready low after a command word
  // A start that waits for the external trigger begins at once when true; when false (no trigger
  // connected) it waits for board().fireExternalTrigger().
  bool externalTriggerPresent = false;
  bool keepGroundTruth = true;
  // The clock of the ROM chips' timing (sim/modelled_clock.h); null: the device's own clock.
  std::shared_ptr<platform::Clock> romClock;
  // Whether driver operations go to the wire trace, and where it goes (null: a trace of its own).
  bool traceEnabled = true;
  std::shared_ptr<platform::Trace> trace;
};

}  // namespace korax::sim
