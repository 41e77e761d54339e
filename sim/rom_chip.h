// A byte-wide JEDEC ROM chip of one of the two kinds the device and the PCI card are fitted with.
//
// kSectorErase (identification 0xBF 0xB5, SST39SF010A kind): byte program AA/55/A0 + byte; sector
// erase AA/55/80/AA/55 + 30 at the sector; chip erase AA/55/80/AA/55/10. kPageWrite (identification
// 0xBF 0x07, SST29EE010 kind): every write is protected; AA/55/A0 opens one page load of up to 128
// bytes, written as a whole page when the byte-load time-out passes or the 128th byte arrives.
// Command cycles use address bits 14-0 (5555, 2AAA). A write outside a valid sequence does nothing.
// While an operation runs, reads give status: bit 6 toggles on every read, bit 7 is the complement
// of the data being written (0 while erasing). Time comes from the clock and is evaluated lazily at
// every access; nothing runs in the background.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "platform/clock.h"

namespace korax::sim {

enum class RomChipKind {
  kPageWrite /* id 0xBF 0x07, 128-byte pages */,
  kSectorErase /* id 0xBF 0xB5, 4 KiB sectors */
};

// Operation times in microseconds (data-sheet typical values by default).
struct RomChipTimings {
  std::uint64_t byteProgram;      // sector-erase chip: one byte
  std::uint64_t sectorErase;      // sector-erase chip: one 4 KiB sector
  std::uint64_t chipErase;        // sector-erase chip: the whole chip
  std::uint64_t pageWrite;        // page-write chip: one 128-byte page
  std::uint64_t byteLoadTimeOut;  // page-write chip: no further byte within this starts the write
  static RomChipTimings typical();
};

class RomChip {
 public:
  static constexpr std::uint8_t kManufacturerId = 0xBF;
  static constexpr std::size_t kPageBytes = 128;
  static constexpr std::size_t kSectorBytes = 4096;

  RomChip(RomChipKind kind, std::size_t bytes, std::shared_ptr<platform::Clock> clock);

  // One bus write cycle (JEDEC command decoding; command addresses use bits 14-0).
  void write(std::uint32_t address, std::uint8_t value);
  // One bus read cycle: data, id bytes in id mode, toggle/status while busy.
  std::uint8_t read(std::uint32_t address);
  // Direct access for set-up and checks (bypasses the bus); a finished operation is applied first.
  std::vector<std::uint8_t>& contents();
  RomChipKind kind() const { return kind_; }
  std::uint8_t deviceId() const;
  // A program/erase/page write is running.
  bool busy();
  // Fault: the chip keeps toggling forever (until cleared).
  void setStuckBusy(bool stuck);
  // Fault: a worn-out cell that programs and erases no more and keeps what it holds (none: clear).
  void setWornCell(std::optional<std::size_t> address) { wornCell_ = address; }
  void setTimings(const RomChipTimings& timings) { timings_ = timings; }
  bool identificationMode() const { return mode_ == Mode::kIdentification; }

 private:
  enum class Mode { kRead, kIdentification };
  // Where the chip is in a command sequence; kErase* follow the 80 prefix (the sector-erase chip's
  // erase commands, the page-write chip's six-cycle identification).
  enum class Sequence {
    kIdle,
    kAfterAA,
    kAfterAA55,
    kProgram,
    kPageLoad,
    kErase,
    kEraseAA,
    kEraseAA55
  };
  struct Operation {
    bool running = false;
    std::uint64_t end = 0;
    std::uint8_t status7 = 0;  // bit 7 while running
  };

  std::uint64_t now() { return clock_->nowMicroseconds(); }
  void settle();
  void command(std::uint32_t address, std::uint8_t value);
  void afterPrefix(std::uint32_t commandAddress, std::uint8_t value);
  void afterErasePrefix(std::uint32_t address, std::uint8_t value);
  void beginPageLoad();
  void loadPageByte(std::uint32_t address, std::uint8_t value);
  void startPageWrite(std::uint64_t at);
  void start(std::uint64_t at, std::uint64_t duration, std::uint8_t status7);
  void restartSequence(std::uint32_t address, std::uint8_t value);
  std::size_t index(std::uint32_t address) const { return address % memory_.size(); }

  RomChipKind kind_;
  std::shared_ptr<platform::Clock> clock_;
  RomChipTimings timings_ = RomChipTimings::typical();
  std::vector<std::uint8_t> memory_;
  Mode mode_ = Mode::kRead;
  Sequence sequence_ = Sequence::kIdle;
  Operation operation_;
  // What a running or pending operation changes when it ends: `pending_` bytes from `pendingStart`.
  std::vector<std::uint8_t> pending_;
  std::size_t pendingStart_ = 0;
  bool pendingMask_ = false;  // true: AND into the memory (byte program); false: replace
  std::uint64_t lastPageLoad_ = 0;
  std::size_t pageLoaded_ = 0;
  bool toggle_ = false;
  bool stuckBusy_ = false;
  std::optional<std::size_t> wornCell_;
};

}  // namespace korax::sim
