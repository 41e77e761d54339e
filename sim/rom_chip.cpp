/*
 * Simulates a ROM chip whose operations take time, without a timer of its own. Writes move
 * sequence_ through the command cycles; a completed command records its effect in the pending_
 * fields and its end time in operation_. The bus cycles, busy(), contents() and setStuckBusy()
 * first run settle(), which applies an operation to memory_ once the clock has passed its end.
 * mode_ is separate from the sequence and lasts until a command changes it.
 */
#include "sim/rom_chip.h"

#include <algorithm>
#include <utility>

namespace korax::sim {

namespace {

constexpr std::uint32_t kCommandAddressMask = 0x7FFF;
constexpr std::uint32_t kFirstAddress = 0x5555;
constexpr std::uint32_t kSecondAddress = 0x2AAA;
constexpr std::uint8_t kToggleBit = 0x40;

// Data 0x41 gives 0x80 and data 0xC1 gives 0, so bit 7 reads differently from the data until the
// operation ends.
std::uint8_t complementOfBit7(std::uint8_t value) {
  return static_cast<std::uint8_t>(~value & 0x80);
}

}  // namespace

RomChipTimings RomChipTimings::typical() {
  return {.byteProgram = 14,
          .sectorErase = 18000,
          .chipErase = 70000,
          .pageWrite = 5000,
          .byteLoadTimeOut = 150};
}

// The size must not be 0, because index() takes addresses modulo it.
RomChip::RomChip(RomChipKind kind, std::size_t bytes, std::shared_ptr<platform::Clock> clock)
    : kind_(kind), clock_(std::move(clock)), memory_(bytes, 0xFF) {}

std::uint8_t RomChip::deviceId() const {
  return kind_ == RomChipKind::kPageWrite ? 0x07 : 0xB5;
}

// An operation that ends after this call is not seen through a kept reference until something
// settles the chip again.
std::vector<std::uint8_t>& RomChip::contents() {
  settle();
  return memory_;
}

bool RomChip::busy() {
  settle();
  return stuckBusy_ || operation_.running;
}

void RomChip::setStuckBusy(bool stuck) {
  // Settling first applies an operation that had already ended. Once stuck, a running one stays
  // pending until the fault is cleared.
  settle();
  stuckBusy_ = stuck;
}

std::uint8_t RomChip::read(std::uint32_t address) {
  if (busy()) {
    toggle_ = !toggle_;
    return static_cast<std::uint8_t>(operation_.status7 | (toggle_ ? kToggleBit : 0));
  }
  if (mode_ == Mode::kIdentification) {
    // Only address bit 0 is decoded in identification mode.
    return (address & 1) != 0 ? deviceId() : kManufacturerId;
  }
  return memory_[index(address)];
}

void RomChip::write(std::uint32_t address, std::uint8_t value) {
  // Writes during a program or erase are ignored, as on the chip.
  if (busy()) return;
  // Comes before command decoding, since during a page load 5555 and 2AAA are ordinary data
  // addresses.
  if (sequence_ == Sequence::kPageLoad) return loadPageByte(address, value);
  if (sequence_ == Sequence::kProgram) {
    sequence_ = Sequence::kIdle;
    pending_.assign(1, value);
    pendingStart_ = index(address);
    pendingMask_ = true;
    return start(now(), timings_.byteProgram, complementOfBit7(value));
  }
  command(address, value);
}

void RomChip::command(std::uint32_t address, std::uint8_t value) {
  const std::uint32_t at = address & kCommandAddressMask;
  const bool aa = at == kFirstAddress && value == 0xAA;
  const bool x55 = at == kSecondAddress && value == 0x55;
  switch (sequence_) {
    case Sequence::kIdle:
      if (aa) {
        sequence_ = Sequence::kAfterAA;
      } else if (value == 0xF0 && kind_ == RomChipKind::kSectorErase) {
        mode_ = Mode::kRead;  // the single-cycle reset of this chip kind
      }
      return;
    case Sequence::kAfterAA:
      return x55 ? void(sequence_ = Sequence::kAfterAA55) : restartSequence(address, value);
    case Sequence::kAfterAA55:
      return at == kFirstAddress ? afterPrefix(at, value) : restartSequence(address, value);
    case Sequence::kErase:
      return aa ? void(sequence_ = Sequence::kEraseAA) : restartSequence(address, value);
    case Sequence::kEraseAA:
      return x55 ? void(sequence_ = Sequence::kEraseAA55) : restartSequence(address, value);
    case Sequence::kEraseAA55:
      return afterErasePrefix(address, value);
    // kProgram and kPageLoad are handled in write() and do not get here.
    default:
      return;
  }
}

// The sequence is idle before command() is called again, so the recursion goes one level deep.
// After AA, a second AA at 5555 counts as a new first cycle.
void RomChip::restartSequence(std::uint32_t address, std::uint8_t value) {
  // A cycle that breaks a sequence ends it; it may itself open a new one.
  sequence_ = Sequence::kIdle;
  command(address, value);
}

void RomChip::afterPrefix(std::uint32_t, std::uint8_t value) {
  sequence_ = Sequence::kIdle;
  switch (value) {
    case 0xA0:
      if (kind_ == RomChipKind::kPageWrite) return beginPageLoad();
      sequence_ = Sequence::kProgram;
      return;
    case 0x90:
      mode_ = Mode::kIdentification;
      return;
    case 0xF0:
      mode_ = Mode::kRead;
      return;
    case 0x80:
      sequence_ = Sequence::kErase;
      return;
    default:
      return;
  }
}

void RomChip::afterErasePrefix(std::uint32_t address, std::uint8_t value) {
  const bool atFirst = (address & kCommandAddressMask) == kFirstAddress;
  sequence_ = Sequence::kIdle;
  // After the 80 prefix this kind accepts only 60 at 5555; the erase codes end the sequence
  // without effect.
  if (kind_ == RomChipKind::kPageWrite) {
    if (atFirst && value == 0x60) mode_ = Mode::kIdentification;
    return;
  }
  // An erase must replace the cells: ANDing with 0xFF would change nothing.
  pendingMask_ = false;
  if (atFirst && value == 0x10) {
    pending_.assign(memory_.size(), 0xFF);
    pendingStart_ = 0;
    return start(now(), timings_.chipErase, 0);
  }
  if (value == 0x30) {
    pending_.assign(std::min(kSectorBytes, memory_.size()), 0xFF);
    // Rounds down to the sector start: 0x2ABC gives 0x2000. The address selects the sector, so it
    // is not compared with 5555.
    pendingStart_ = index(address) / kSectorBytes * kSectorBytes;
    return start(now(), timings_.sectorErase, 0);
  }
  restartSequence(address, value);
}

void RomChip::beginPageLoad() {
  sequence_ = Sequence::kPageLoad;
  pageLoaded_ = 0;
  lastPageLoad_ = now();
  // Bytes of the page that are not loaded are rewritten erased.
  pending_.assign(kPageBytes, 0xFF);
  pendingMask_ = false;
}

void RomChip::loadPageByte(std::uint32_t address, std::uint8_t value) {
  // The page is the one of the first byte loaded; later bytes only give their place in it.
  if (pageLoaded_ == 0) pendingStart_ = index(address) / kPageBytes * kPageBytes;
  // After a first byte at 0x105, one sent to 0x283 lands at 0x103. Loading a place twice keeps the
  // later value, yet both loads count towards the 128.
  pending_[address % kPageBytes] = value;
  operation_.status7 = complementOfBit7(value);
  lastPageLoad_ = now();
  if (++pageLoaded_ == kPageBytes) startPageWrite(lastPageLoad_);
}

void RomChip::startPageWrite(std::uint64_t at) {
  sequence_ = Sequence::kIdle;
  start(at, timings_.pageWrite, operation_.status7);
}

void RomChip::start(std::uint64_t at, std::uint64_t duration, std::uint8_t status7) {
  operation_ = {.running = true, .end = at + duration, .status7 = status7};
}

void RomChip::settle() {
  const std::uint64_t current = now();
  if (sequence_ == Sequence::kPageLoad && current >= lastPageLoad_ + timings_.byteLoadTimeOut) {
    // The byte-load time-out passed: the loaded page is written, an empty load just lapses.
    if (pageLoaded_ > 0) {
      // Starts at the moment of the time-out, not at the present access. With typical timings a
      // last byte at 1000 starts the write at 1150 and ends it at 6150, so an access at 10000
      // starts and applies it in this one call.
      startPageWrite(lastPageLoad_ + timings_.byteLoadTimeOut);
    } else {
      sequence_ = Sequence::kIdle;
    }
  }
  if (!operation_.running || stuckBusy_ || current < operation_.end) return;
  operation_.running = false;
  for (std::size_t i = 0; i < pending_.size() && pendingStart_ + i < memory_.size(); ++i) {
    // With no worn cell set, the empty optional equals no index.
    if (pendingStart_ + i == wornCell_) continue;
    std::uint8_t& cell = memory_[pendingStart_ + i];
    // Programming can only clear bits: 0x3C written over 0xF0 leaves 0x30. Erases and page writes
    // replace the cell.
    cell = pendingMask_ ? static_cast<std::uint8_t>(cell & pending_[i]) : pending_[i];
  }
}

}  // namespace korax::sim
