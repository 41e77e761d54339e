// The KORAX interface: its command/status and data registers, the board glue that works without
// any logic (FPGA configuration, ROM byte read), the two FPGAs, the program ROM, and whichever
// logic runs in the interface FPGA (loader, acquisition logic, ROM programmer).
//
// Board glue, command words 0x8000-0x800F, always:
//   0x8008 holds the interface FPGA in reset and 0x8009 releases it; after the release the FPGA
//   clears for a while, then 0x8001/0x8003 clock one configuration bit each, DIN = bit 0x0002
//   (once the FPGA runs, the running logic sees them as well);
//   0x8002 switches the data register to the program ROM (a data write sets the address, a data
//   read gives the byte); any other word of the group, or a select word (0x1000 group), switches
//   it back.
// Loader logic: data word bit 0x0001 holds the isolated FPGA in reset (released by a word without
//   it); each rising edge of bit 0x0004 clocks one configuration bit into it with DIN = bit 0x0002.
// Both FPGAs take a stream only after a reset held long enough and the clearing time after it
// (`ConfigurationReset`, with the pauses of the host's loader procedure).
// Acquisition logic: the select, set-up, start-mode and auxiliary-output words (see the README).
// ROM-programmer logic: 0x8003 opens ROM bus writes: 0x9000 | byte sets the data byte, a data word
//   with bit 15 clear sets the address, the same address with bit 15 set strobes the write.
// Every command word makes the interface busy (ready bit 0x0800 low) for a short time; a set-up
// word (0x2000 group) that comes while it is busy is missed. With the interface FPGA unconfigured
// nothing drives the bus: every register read gives 0xFFFF.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/clock.h"
#include "protocol/board_words.h"
#include "protocol/command_words.h"
#include "sim/faults.h"
#include "sim/fifo_sequencer.h"
#include "sim/fpga.h"
#include "sim/rom_chip.h"

namespace korax::sim {

// Ready low after each command word: longer than a driver call on the PCI card and than a USB
// request on the Dravik, so that a host that writes a set-up word without waiting for ready loses
// it on either (the word is dropped).
inline constexpr std::uint32_t kDefaultBusyMicroseconds = 200;

struct InterfaceOptions {
  std::uint32_t fifoSamples = 0x100000;
  RomChipKind programRom = RomChipKind::kPageWrite;
  std::uint32_t busyMicroseconds = kDefaultBusyMicroseconds;
  bool externalTriggerPresent = false;  // an external-trigger start begins at once
  bool keepGroundTruth = true;
  std::shared_ptr<platform::Clock> romClock;  // the program ROM's; null: the board's clock
};

// Signatures (status bits 4-10) of the logic in the interface FPGA.
inline constexpr int kSignatureLoader = 60;
inline constexpr int kSignatureInterface = 59;
inline constexpr int kSignatureLoaderIsolatedNotDone = 61;  // isolated stream ended without DONE
inline constexpr int kSignatureRomProgrammer = 58;
inline constexpr int kSignatureUnknownLogic = 0;
inline constexpr int kSignatureNoLogic = 127;  // nothing drives the bus: it reads all ones

class InterfaceBoard {
 public:
  static constexpr std::size_t kProgramRomBytes = 32768;

  InterfaceBoard(const InterfaceOptions& options, std::shared_ptr<platform::Clock> clock,
                 Faults& faults);

  void writeCommand(std::uint16_t word);
  void writeCommandWords(const std::uint16_t* words, std::size_t count);
  void writeData(std::uint16_t word);
  std::uint16_t readData();
  // Word runs; a FIFO transfer moves as one block.
  void writeDataWords(const std::uint16_t* words, std::size_t count);
  void readDataWords(std::uint16_t* words, std::size_t count);
  // FIFO samples read on the Dravik firmware's own strobe, whatever the host selected (from
  // firmware 5.0 the host selects the FIFO once); the data register's read otherwise.
  void readFifoWords(std::uint16_t* words, std::size_t count);
  // The last select word (0x1000 to 0x1003); 0x1000 after a logic starts.
  std::uint16_t selectWord() const { return select_; }
  // The status word as the running logic reports it (no register side effects); its position bits
  // are the high bits latched at the last low position word read.
  std::uint16_t statusWord();
  // The low position word (select 0x1001); reading it latches the position's high bits for the
  // status word, so that the pair read in this order is one position.
  std::uint16_t positionWord();
  // Waits (sleeping on the clock) until the interface is ready again, as the firmware does before
  // each word of its own.
  void awaitReady();
  // The run word taking effect at a later time (the Dravik's timed start).
  void runWordAt(std::uint16_t word, std::uint64_t time);
  // An external trigger edge: starts a run waiting for it.
  void fireExternalTrigger();
  // The digital input lines: their levels, and short pulses high between two samples.
  void setDigitalInputs(std::uint16_t levels);
  void pulseDigitalInputs(std::uint16_t lines);

  LogicDesign interfaceDesign() const;
  LogicDesign isolatedDesign() const { return isolated_.design(); }
  int signature() const;
  bool ready();
  Fpga& isolatedFpga() { return isolated_; }
  RomChip& programRom() { return rom_; }
  // The FIFO of the running acquisition logic; a new one (of that logic's size) at each load.
  FifoSequencer& sequencer() { return *fifo_; }
  std::uint16_t auxiliaryOutput() const { return auxiliaryOutput_; }
  bool readyLight() const { return (configuration_ & 0x0001) != 0; }
  std::uint16_t configurationWord() const { return configuration_; }
  std::uint16_t runControlWord() const { return runControl_; }
  std::uint16_t triggerMode() const { return triggerMode_; }
  std::uint16_t dacShift() const { return dacShift_; }

 private:
  enum class RomAccess { kOff, kRead, kBusWrite };

  void commandAt(std::uint16_t word, std::uint64_t now);
  void boardWord(std::uint16_t word, std::uint64_t now);
  void designWord(std::uint16_t word);
  void acquisitionWord(std::uint16_t word);
  void setupWord(std::uint16_t word);
  void runWord(std::uint16_t word);
  void startModeWord(std::uint16_t word);
  void interfaceResetWord(std::uint16_t word, std::uint64_t now);
  void loaderData(std::uint16_t word, std::uint64_t now);
  void romBusData(std::uint16_t word);
  void configurationClock(std::uint16_t word, std::uint64_t now);
  void logicStarted();
  void applyDigitalInputMode();
  std::uint16_t latchedPositionHigh();
  bool acquisitionLogic() const;
  bool programmerLogic() const { return interfaceDesign() == LogicDesign::kRomProgrammer; }

  InterfaceOptions options_;
  std::shared_ptr<platform::Clock> clock_;
  Faults& faults_;
  Fpga interface_{FpgaKind::kInterface};
  Fpga isolated_{FpgaKind::kIsolated};
  RomChip rom_;
  std::unique_ptr<FifoSequencer> fifo_;

  std::uint64_t busyUntil_ = 0;
  RomAccess romAccess_ = RomAccess::kOff;
  std::uint16_t romAddress_ = 0;
  std::uint8_t romByte_ = 0;
  bool romStrobe_ = false;
  std::uint16_t loaderLast_ = 0;
  std::uint64_t loaderClocks_ = 0;  // clock edges the loader sent since the isolated reset
  // The pauses of the loader procedure: 0x8008 held 5 ms, 5 ms after 0x8009; the isolated reset
  // held 10 ms, 1 ms after its release.
  ConfigurationReset interfaceReset_{5000, 5000};
  ConfigurationReset isolatedReset_{10000, 1000};
  std::uint16_t digitalLevels_ = 0;

  // Acquisition logic registers (the held acquisition reset lives in the sequencer).
  // The last select word (0x1000-0x1003): where the data register's traffic goes.
  std::uint16_t select_ = kSelectFifoRead;
  std::uint16_t positionHigh_ = 0;  // latched at each low position word read
  bool startArmed_ = false;         // a start-mode word came since the last reset or start
  bool awaitingTrigger_ = false;
  std::uint16_t startMode_ = 0x4001;
  int bank_ = 0;
  std::uint16_t latch_ = 0;
  std::uint16_t lengthLatch_ = 0;
  std::uint16_t configuration_ = 0x2010;
  std::uint16_t triggerMode_ = 0x2020;
  std::uint16_t dacShift_ = 0;
  std::uint16_t runControl_ = 0x2000;
  std::uint16_t auxiliaryShift_ = 0;
  std::uint16_t auxiliaryOutput_ = 0;
};

}  // namespace korax::sim
