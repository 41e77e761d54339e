#include "sim/interface_board.h"

namespace korax::sim {
namespace {

constexpr std::uint16_t kGroupMask = 0xF000;
constexpr std::uint16_t kSelectGroup = 0x1000;
constexpr std::uint16_t kSetupGroup = 0x2000;
constexpr std::uint16_t kBoardGroup = 0x8000;
constexpr std::uint16_t kRomBusGroup = 0x9000;

std::uint32_t fifoSamplesOf(LogicDesign design, std::uint32_t fitted) {
  if (design == LogicDesign::kInterface256K) return 0x40000;
  if (design == LogicDesign::kInterface1M) return 0x100000;
  return fitted;
}

}  // namespace

InterfaceBoard::InterfaceBoard(const InterfaceOptions& options,
                               std::shared_ptr<platform::Clock> clock, Faults& faults)
    : options_(options),
      clock_(std::move(clock)),
      faults_(faults),
      rom_(options.programRom, kProgramRomBytes, options.romClock ? options.romClock : clock_),
      fifo_(std::make_unique<FifoSequencer>(options.fifoSamples, clock_, &faults_)) {
  fifo_->groundTruth().enabled = options.keepGroundTruth;
}

LogicDesign InterfaceBoard::interfaceDesign() const {
  return interface_.design();
}

bool InterfaceBoard::acquisitionLogic() const {
  const LogicDesign design = interfaceDesign();
  return design == LogicDesign::kInterface256K || design == LogicDesign::kInterface1M;
}

int InterfaceBoard::signature() const {
  const LogicDesign design = interfaceDesign();
  if (const auto wrong = faults_.signatures.find(design); wrong != faults_.signatures.end())
    return wrong->second & 0x7F;
  switch (design) {
    case LogicDesign::kNone:
      return kSignatureNoLogic;
    case LogicDesign::kLoader:
      // The loader reports the isolated FPGA's DONE: clocks were sent but no logic started.
      return loaderClocks_ > 0 && !isolated_.configured() ? kSignatureLoaderIsolatedNotDone
                                                          : kSignatureLoader;
    case LogicDesign::kInterface256K:
    case LogicDesign::kInterface1M:
      return kSignatureInterface;
    case LogicDesign::kRomProgrammer:
      return kSignatureRomProgrammer;
    default:
      return kSignatureUnknownLogic;
  }
}

// With the FPGA unconfigured nothing drives the bus: the ready line floats high like the rest.
bool InterfaceBoard::ready() {
  if (interfaceDesign() == LogicDesign::kNone) return true;
  return !faults_.readyNeverComes && clock_->nowMicroseconds() >= busyUntil_;
}

std::uint16_t InterfaceBoard::statusWord() {
  if (interfaceDesign() == LogicDesign::kNone) return 0xFFFF;
  std::uint16_t word = static_cast<std::uint16_t>(signature() << 4);
  if (ready()) word |= kStatusReady;
  if (!acquisitionLogic()) return word;
  word |= positionHigh_;
  if (fifo_->overflow()) word |= kStatusOverflow;
  if (fifo_->clipping()) word |= kStatusClipping;
  return word;
}

std::uint16_t InterfaceBoard::positionWord() {
  if (!acquisitionLogic()) return statusWord();
  const std::uint32_t counters = fifo_->counterValue();
  positionHigh_ = static_cast<std::uint16_t>((counters >> 16) & 0xF);
  return static_cast<std::uint16_t>(counters & 0xFFFF);
}

// The high bits of the position the counters hold now (after a reset: position 0).
std::uint16_t InterfaceBoard::latchedPositionHigh() {
  return static_cast<std::uint16_t>((fifo_->counterValue() >> 16) & 0xF);
}

void InterfaceBoard::awaitReady() {
  const std::uint64_t now = clock_->nowMicroseconds();
  if (now < busyUntil_) clock_->sleepMicroseconds(busyUntil_ - now);
}

void InterfaceBoard::writeCommand(std::uint16_t word) {
  commandAt(word, clock_->nowMicroseconds());
}

// The words of one run reach the board together: the clock is read once for all of them (an image
// download is a third of a million words).
void InterfaceBoard::writeCommandWords(const std::uint16_t* words, std::size_t count) {
  const std::uint64_t now = clock_->nowMicroseconds();
  for (std::size_t i = 0; i < count; ++i) commandAt(words[i], now);
}

void InterfaceBoard::commandAt(std::uint16_t word, std::uint64_t now) {
  // The set-up registers latch a word only while the interface is ready: one that comes during
  // the busy time of the last word is missed (the host waits for ready before each).
  if ((word & kGroupMask) == kSetupGroup && now < busyUntil_) return;
  busyUntil_ = now + options_.busyMicroseconds;
  if ((word & 0xFFF0) == kBoardGroup)
    boardWord(word, now);
  else
    designWord(word);
}

void InterfaceBoard::boardWord(std::uint16_t word, std::uint64_t now) {
  romAccess_ = word == 0x8002 ? RomAccess::kRead : RomAccess::kOff;
  if (word == 0x8008 || word == 0x8009) return interfaceResetWord(word, now);
  if (word == 0x8001 || word == 0x8003) configurationClock(word, now);
  if (programmerLogic() && word == 0x8003) {
    romAccess_ = RomAccess::kBusWrite;
    romStrobe_ = false;
  } else if (acquisitionLogic() && (word == 0x8001 || word == 0x8003)) {
    auxiliaryShift_ = static_cast<std::uint16_t>((auxiliaryShift_ >> 1) | ((word & 2) << 14));
  } else if (acquisitionLogic() && word == 0x8005) {
    auxiliaryOutput_ = auxiliaryShift_;
  }
}

void InterfaceBoard::interfaceResetWord(std::uint16_t word, std::uint64_t now) {
  if (word == 0x8009) return interfaceReset_.release(now);
  interface_.beginConfiguration();
  interfaceReset_.hold(now);
}

void InterfaceBoard::configurationClock(std::uint16_t word, std::uint64_t now) {
  if (interface_.configured() || !interfaceReset_.takesClock(now)) return;
  interface_.clockBit((word & 0x0002) != 0);
  if (interface_.configured()) logicStarted();
}

// A logic has just started in the interface FPGA: its registers come up cleared, its FIFO counters
// not (they clear at the acquisition reset).
void InterfaceBoard::logicStarted() {
  if (acquisitionLogic()) {
    const bool keep = fifo_->groundTruth().enabled;
    fifo_ = std::make_unique<FifoSequencer>(fifoSamplesOf(interfaceDesign(), options_.fifoSamples),
                                            clock_, &faults_);
    fifo_->groundTruth().enabled = keep;
    fifo_->analog().digitalInputs = digitalLevels_;
    fifo_->comeUpUncleared();  // until the host's acquisition reset
    positionHigh_ = latchedPositionHigh();
  }
  select_ = kSelectFifoRead;
  startArmed_ = false;
  awaitingTrigger_ = false;
  startMode_ = 0x4001;
  bank_ = 0;
  latch_ = 0;
  lengthLatch_ = 0;
  configuration_ = 0x2010;
  triggerMode_ = 0x2020;
  dacShift_ = 0;
  runControl_ = 0x2000;
  auxiliaryShift_ = 0;
  loaderLast_ = 0;
  loaderClocks_ = 0;
}

void InterfaceBoard::designWord(std::uint16_t word) {
  // A select word says what the data register gives next, so it ends a ROM read that the host
  // left open (a ROM byte read that failed before its closing 0x8000): the status select then
  // gives the status word, or all ones without logic, as the host expects.
  if ((word & kGroupMask) == kSelectGroup && romAccess_ == RomAccess::kRead)
    romAccess_ = RomAccess::kOff;
  if ((word & kGroupMask) == kRomBusGroup) {
    if (programmerLogic()) romByte_ = static_cast<std::uint8_t>(word);
    return;
  }
  if (acquisitionLogic()) acquisitionWord(word);
}

void InterfaceBoard::acquisitionWord(std::uint16_t word) {
  switch (word & kGroupMask) {
    case 0x1000:
      if (word <= kSelectFifoWrite) select_ = word;  // one register: the last select holds
      if (word == 0x1006) fifo_->clearClipping();
      return;
    case 0x2000:
      setupWord(word);
      return;
    case 0x4000:
      startModeWord(word);
      return;
    default:
      return;
  }
}

void InterfaceBoard::setupWord(std::uint16_t word) {
  const std::uint16_t low = word & 0x00FF;
  if (low < 0x10) {
    if (bank_ == 0)
      runWord(word);
    else
      dacShift_ = word & 3;
  } else if (low < 0x20) {
    configuration_ = word;
    fifo_->setSlowClock((word & 0x0008) != 0);
    applyDigitalInputMode();
  } else if (low < 0x30) {
    triggerMode_ = word;
  } else if (low < 0x40) {
    bank_ = word & 1;
  } else if (low < 0x80) {
    const int shift = 4 * ((low - 0x40) >> 4);
    latch_ = static_cast<std::uint16_t>((latch_ & ~(0xF << shift)) | ((low & 0xF) << shift));
    fifo_->setInterval(latch_);
  } else if (low < 0xB0) {
    const int shift = 4 * ((low - 0x80) >> 4);
    lengthLatch_ =
        static_cast<std::uint16_t>((lengthLatch_ & ~(0xF << shift)) | ((low & 0xF) << shift));
    fifo_->setSequenceLength(lengthLatch_);
    fifo_->clearSequenceStore();
  } else if (low == 0xB0) {
    fifo_->storeEntry(latch_);
  } else if (low >= 0xC0) {
    const int pair = (low - 0xC0) >> 4;
    fifo_->analog().ranges[2 * pair] = low & 3;
    fifo_->analog().ranges[2 * pair + 1] = (low >> 2) & 3;
  }
}

// Configuration word 0x0002 latches the digital inputs; run word bits 0x000C invert them.
void InterfaceBoard::applyDigitalInputMode() {
  fifo_->setDigitalInputMode((configuration_ & 0x0002) != 0, (runControl_ & 0x000C) != 0);
}

void InterfaceBoard::setDigitalInputs(std::uint16_t levels) {
  digitalLevels_ = levels;
  fifo_->catchUp();
  fifo_->analog().digitalInputs = levels;
}

void InterfaceBoard::pulseDigitalInputs(std::uint16_t lines) {
  fifo_->catchUp();
  fifo_->analog().digitalPulses |= lines;
}

void InterfaceBoard::runWord(std::uint16_t word) {
  runControl_ = word;
  applyDigitalInputMode();
  if ((word & 3) == 0) {
    fifo_->stop();
    awaitingTrigger_ = false;
    return;
  }
  // A run starts only once after each start-mode word, and never while the reset is held.
  if (fifo_->resetHeld() || !startArmed_) return;
  startArmed_ = false;
  if ((startMode_ & 0x0004) == 0 && !options_.externalTriggerPresent) {
    awaitingTrigger_ = true;
    return;
  }
  fifo_->startAt(clock_->nowMicroseconds());
}

void InterfaceBoard::runWordAt(std::uint16_t word, std::uint64_t time) {
  if (!acquisitionLogic()) return;
  runControl_ = word;
  applyDigitalInputMode();
  if ((word & 3) == 0 || fifo_->resetHeld() || !startArmed_) return;
  startArmed_ = false;
  fifo_->startAt(time);
}

void InterfaceBoard::fireExternalTrigger() {
  if (!awaitingTrigger_) return;
  awaitingTrigger_ = false;
  fifo_->startAt(clock_->nowMicroseconds());
}

void InterfaceBoard::startModeWord(std::uint16_t word) {
  if (word == 0x4000) {
    startArmed_ = false;
    awaitingTrigger_ = false;
    fifo_->holdReset(true);
    positionHigh_ = latchedPositionHigh();
    return;
  }
  if ((word & 0xFFF1) != 0x4001) return;  // start-mode words are 0x4001-0x4007 with bit 0 set
  fifo_->holdReset(false);
  startArmed_ = true;
  startMode_ = word;
  fifo_->setOutputEnable((word & 0x0002) != 0);
}

void InterfaceBoard::writeData(std::uint16_t word) {
  writeDataWords(&word, 1);
}

void InterfaceBoard::writeDataWords(const std::uint16_t* words, std::size_t count) {
  if (romAccess_ == RomAccess::kOff && acquisitionLogic()) {
    if (select_ == kSelectFifoWrite) fifo_->hostWrite(words, count);  // else nothing takes them
    return;
  }
  const std::uint64_t now = clock_->nowMicroseconds();  // once for the whole run
  const bool loader = interfaceDesign() == LogicDesign::kLoader;
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint16_t word = words[i];
    if (romAccess_ == RomAccess::kRead)
      romAddress_ = word & 0x7FFF;
    else if (romAccess_ == RomAccess::kBusWrite)
      romBusData(word);
    else if (loader)
      loaderData(word, now);
  }
}

void InterfaceBoard::loaderData(std::uint16_t word, std::uint64_t now) {
  if ((word & 0x0001) != 0) {
    isolated_.beginConfiguration();
    isolatedReset_.hold(now);
    loaderClocks_ = 0;
  } else {
    isolatedReset_.release(now);
    if ((word & 0x0004) != 0 && (loaderLast_ & 0x0004) == 0) {
      ++loaderClocks_;
      if (isolatedReset_.takesClock(now)) isolated_.clockBit((word & 0x0002) != 0);
    }
  }
  loaderLast_ = word;
}

void InterfaceBoard::romBusData(std::uint16_t word) {
  const bool strobe = (word & 0x8000) != 0;
  romAddress_ = word & 0x7FFF;
  if (strobe && !romStrobe_) rom_.write(romAddress_, romByte_);
  romStrobe_ = strobe;
}

void InterfaceBoard::readFifoWords(std::uint16_t* words, std::size_t count) {
  if (romAccess_ == RomAccess::kOff && acquisitionLogic()) return fifo_->hostRead(words, count);
  readDataWords(words, count);
}

std::uint16_t InterfaceBoard::readData() {
  std::uint16_t word;
  readDataWords(&word, 1);
  return word;
}

void InterfaceBoard::readDataWords(std::uint16_t* words, std::size_t count) {
  if (romAccess_ == RomAccess::kOff && acquisitionLogic() && select_ == kSelectFifoRead) {
    fifo_->hostRead(words, count);
    return;
  }
  for (std::size_t i = 0; i < count; ++i) {
    if (romAccess_ == RomAccess::kRead)
      words[i] = rom_.read(romAddress_);
    else if (acquisitionLogic() && select_ == kSelectPositionLow)
      words[i] = positionWord();
    else
      words[i] = statusWord();
  }
}

}  // namespace korax::sim
