/*
 * Plays the firmware of a virtual Dravik: vendor requests, bulk transfers on numbered pipes, and
 * downloads into the chip's memory. vendorRequest checks a request against the running version,
 * and dispatch passes it to the register, I/O or acquisition handlers, which drive the shared
 * interface board. State carries over between calls: an announced read is used up by later bulk
 * reads, a command frame turns bulk data into command words, and a small run leaves its samples
 * for a later read. While the microcontroller is held in reset, requests and bulk transfers stall
 * and only memory writes go through.
 */
#include "sim/dravik_firmware.h"

#include <algorithm>
#include <cstring>

#include "common/little_endian.h"
#include "protocol/board_words.h"
#include "protocol/command_words.h"
#include "protocol/driver_codes.h"
#include "sim/device_core.h"
#include "sim/position_counter.h"

namespace korax::sim {
namespace {

using platform::DriverResult;

constexpr std::uint64_t kSmallRunPatience = 2'000'000;  // µs the firmware waits for a small run

bool isIn(std::uint8_t direction) {
  return direction == static_cast<std::uint8_t>(Direction::kIn);
}

DriverResult stall() {
  return platform::driverFailure(platform::kErrorGenFailure);
}

// The stop words of the run control register (with and without the input-mode bits).
bool isStopWord(std::uint16_t word) {
  return word == kRunControlBase || word == (kRunControlBase | kInputModeControlBits);
}

// A 32-bit word of the chip's memory; addresses wrap at 64 KiB.
std::uint32_t longAt(const std::vector<std::uint8_t>& memory, std::uint32_t address) {
  std::uint8_t bytes[4];
  // Each byte address is masked on its own, so a word at 0xFFFE takes its last two bytes from
  // 0x0000 and 0x0001. The memory must therefore hold all 65,536 bytes.
  for (std::uint32_t i = 0; i < 4; ++i) bytes[i] = memory[(address + i) & 0xFFFF];
  return loadLittleEndian32(bytes);
}

}  // namespace

DravikFirmware::DravikFirmware(DeviceCore& core)
    : core_(core),
      version_(core.options.usbFirmwareVersion),
      serial_(core.options.serialNumber),
      blockCount_(core.options.usbBlockCount),
      cpuHeld_(core.options.usbCpuHeld),
      timerOrigin_(core.clock->nowMicroseconds()) {}

std::uint64_t DravikFirmware::timer() const {
  return core_.clock->nowMicroseconds() - timerOrigin_;
}

// The control endpoint's buffer takes data stages below 64 bytes; only request 237 reads a full
// 64-byte packet.
bool DravikFirmware::fitsControlBuffer(const Request& r) {
  if (r.length < kShortTransferBytes) return true;
  return r.code == kRequestShortRead && r.length == kShortTransferBytes;
}

// A request must be in the form table, be no newer than the running version and travel in its
// tabled direction; otherwise the caller stalls it.
bool DravikFirmware::knows(const Request& r) const {
  const auto form = requestForm(r.code);
  const Direction direction = r.in ? Direction::kIn : Direction::kOut;
  if (!form || version_ < static_cast<std::uint32_t>(form->firstVersion) ||
      direction != form->direction)
    return false;
  // Between these versions the user bit travels only as a message on pipe 4.
  return r.code != kRequestUserBit || !userBitOnPipe();
}

DriverResult DravikFirmware::vendorRequest(const std::uint8_t* block, std::uint8_t* data,
                                           std::uint32_t length) {
  VendorRequestBlock b;
  // The block is copied out because it may not be aligned for the structure; the caller must
  // supply at least sizeof b bytes.
  std::memcpy(&b, block, sizeof b);
  if (cpuHeld_ || b.requestType != kVendorRequestType) return stall();
  const Request r{isIn(b.direction),           b.request, loadLittleEndian16(b.value),
                  loadLittleEndian16(b.index), data,      length};
  if (!knows(r) || !fitsControlBuffer(r)) return stall();
  return dispatch(r);
}

DriverResult DravikFirmware::dispatch(const Request& r) {
  switch (r.code) {
    case kRequestUsbInfo: {
      // Version 0x50002 gives byte 2 = 2 and byte 3 = 5. The serial number follows in bytes 4 to
      // 7, low byte first.
      std::uint8_t info[8] = {1, blockCount_, static_cast<std::uint8_t>(version_),
                              static_cast<std::uint8_t>(version_ >> 16)};
      storeLittleEndian32(info + 4, serial_);
      return answer(r, info, sizeof info);
    }
    case kRequestReady:
      // The firmware waits out the busy time before it answers (on the real clock as well).
      core_.board.awaitReady();
      return acknowledge(r, core_.board.ready());
    default:
      break;
  }
  if (r.code == kRequestReadBlock || r.code >= kRequestCommandFrame) return registerRequest(r);
  if (r.code == kRequestDigitalInput || r.code == kRequestDigitalOutput ||
      r.code == kRequestUserBit || r.code == kRequestRomByte ||
      (r.code >= kRequestTimer && r.code <= kRequestControlTimers))
    return ioRequest(r);
  // Whatever the tests above leave over lands here, and the default there is runRequest, which
  // sends value and index as command words. A new request code needs its own place in the routing,
  // or it may be taken for a start.
  return acquisitionRequest(r);
}

DriverResult DravikFirmware::registerRequest(const Request& r) {
  switch (r.code) {
    case kRequestReadBlock:
      announceRead(r);
      return platform::driverSuccess(0);
    case kRequestCommandFrame:
      // Value 0 opens a command frame, during which bulkWrite treats words on kPipeData as command
      // words; another value closes it.
      commandFrame_ = r.value == 0;
      return platform::driverSuccess(0);
    case kRequestWriteRegister:
      if (r.index == 0)
        core_.board.writeCommand(r.value);  // the host's word, as it comes
      else if (r.index == 4)
        core_.board.writeData(r.value);
      else
        return stall();
      return platform::driverSuccess(0);
    case kRequestStatusWord:
      return answerWord(r, core_.board.statusWord());
    case kRequestReadData:
      return answerWord(r, core_.board.readData());
    case kRequestShortRead: {
      // The value is a byte count. It must be even, fit one packet and not exceed the caller's
      // buffer, so that the copy below stays inside r.data.
      if (r.value > kShortTransferBytes || r.value > r.length || r.value % 2 != 0) return stall();
      std::vector<std::uint16_t> words(r.value / 2);
      readFifo(words.data(), words.size());
      std::memcpy(r.data, words.data(), r.value);
      return platform::driverSuccess(r.value);
    }
    case kRequestAuxiliaryOutput:
      // The sixteen bits go out as one command word each, and a seventeenth word latches them.
      for (int bit = 0; bit < 16; ++bit) command(auxiliaryBitWord(r.value, bit));
      command(kAuxiliaryLatch);
      return platform::driverSuccess(0);
    case kRequestStartUsbDc:
      return runRequest(r);
    default:
      return stall();
  }
}

// The field and unit of the count depend on the version: 4096 words arrive as index 4096 from
// kFirmwareLargeBlocks, as value 4096 from kFirmwareWordCounts, and as value 8192 (bytes) before
// that. The new count replaces whatever was left of an earlier announcement.
void DravikFirmware::announceRead(const Request& r) {
  if (version_ >= kFirmwareLargeBlocks)
    announcedWords_ = r.index;
  else if (version_ >= kFirmwareWordCounts)
    announcedWords_ = r.value;
  else
    announcedWords_ = r.value / 2u;
}

DriverResult DravikFirmware::acquisitionRequest(const Request& r) {
  FifoSequencer& fifo = core_.board.sequencer();
  switch (r.code) {
    case kRequestStop:
      if (!isStopWord(r.value)) return stall();
      command(r.value);
      return acknowledge(r);
    case kRequestSamplingInterval:
      // The index is 0 or the configuration word that goes with the interval.
      if (r.index != 0 && (r.index & 0xFFF0) != kConfigurationBase) return stall();
      // The index was checked before this first word goes out, so a refused request sends nothing
      // to the board. The mask in that check leaves the low four bits of the configuration word
      // free.
      writeLatch(r.value);
      if (r.index != 0) command(r.index);
      return acknowledge(r);
    case kRequestSequence:
      // The value counts two-byte entries, so 3 entries need exactly 6 bytes; the index is the
      // stop word that loadSequence sends.
      if (r.length != 2u * r.value) return stall();
      loadSequence(r.index, r.data, r.value);
      return platform::driverSuccess(r.length);
    case kRequestFifoPosition: {
      std::uint8_t bytes[4];
      storeLittleEndian16(bytes, core_.board.positionWord());
      storeLittleEndian16(bytes + 2, core_.board.statusWord());
      return answer(r, bytes, 4);
    }
    case kRequestOverflow: {
      const std::uint8_t flag = fifo.overflow() ? 0x80 : 0x00;
      return answer(r, &flag, 1);
    }
    case kRequestClipping: {
      // The flag is copied before the follow-up command goes out, so that command cannot change
      // what is reported.
      const std::uint8_t flag = fifo.clipping() ? 1 : 0;
      command(kAfterClippingRead);
      return answer(r, &flag, 1);
    }
    case kRequestAcquisitionReset:
      acquisitionReset();
      return platform::driverSuccess(0);
    case kRequestStopAndReset:
      if (!isStopWord(r.value)) return stall();
      command(r.value);
      acquisitionReset();
      return acknowledge(r);
    case kRequestSetup:
      return setup(r);
    case kRequestSmallRun:
      return smallRun(r);
    default:
      return runRequest(r);
  }
}

DriverResult DravikFirmware::runRequest(const Request& r) {
  if (r.code == kRequestStartByTimer) {
    if (r.length < 8) return stall();
    command(r.value);
    // The host's time counts from the timer's zero, while the board is given clock time. With the
    // origin at 5,000,000 and a requested 250,000, the run word is due at 5,250,000. The
    // start-mode word has already gone out.
    core_.board.runWordAt(r.index, timerOrigin_ + loadLittleEndian64(r.data));
    return platform::driverSuccess(8);
  }
  // 211, 226, 239: the start mode, then the run word.
  command(r.value);
  command(r.index);
  return acknowledge(r);
}

DriverResult DravikFirmware::ioRequest(const Request& r) {
  switch (r.code) {
    case kRequestDigitalInput:
      return answerWord(r, digitalInputs_);
    case kRequestDigitalOutput:
      digitalOutput_ = r.value;
      return platform::driverSuccess(0);
    case kRequestUserBit:
      userBit_ = r.value;
      return platform::driverSuccess(0);
    case kRequestRomByte: {
      // After kRomAccess the data port serves the ROM: the write sets the address and the read
      // gives the byte, so these steps must keep their order.
      command(kBoardIdle);
      command(kRomAccess);
      core_.board.writeData(r.value);
      const auto byte = static_cast<std::uint8_t>(core_.board.readData());
      command(kBoardIdle);
      return answer(r, &byte, 1);
    }
    case kRequestTimer: {
      std::uint8_t bytes[8];
      storeLittleEndian64(bytes, timer());
      return answer(r, bytes, 8);
    }
    case kRequestAcquisitionTimer: {
      // The timer at the last run's start, and the time the run has gone on since.
      FifoSequencer& fifo = core_.board.sequencer();
      // Zeroing the timer during a run puts the origin after the run's start, and an unsigned
      // difference would wrap. The start is then reported as 0, and the elapsed time counts from
      // the zeroing. A run that is over reports 0 elapsed.
      const std::uint64_t start =
          fifo.runStartTime() > timerOrigin_ ? fifo.runStartTime() - timerOrigin_ : 0;
      const std::uint64_t elapsed = fifo.running() ? timer() - std::min(start, timer()) : 0;
      std::uint8_t bytes[16];
      storeLittleEndian64(bytes, start);
      storeLittleEndian64(bytes + 8, elapsed);
      return answer(r, bytes, 16);
    }
    default: {  // control timers: bit 0 of the first word zeroes the timer; both words echo
      if ((r.value & 1) != 0) timerOrigin_ = core_.clock->nowMicroseconds();
      std::uint8_t bytes[4];
      storeLittleEndian16(bytes, r.value);
      storeLittleEndian16(bytes + 2, r.index);
      return answer(r, bytes, 4);
    }
  }
}

// Request 230: flags 0x01 stop, 0x02 reset, 0x04 interval, 0x08 start; the packet holds interval,
// configuration word, start-mode word, run word and k sequence entries.
DriverResult DravikFirmware::setup(const Request& r) {
  // Value 0x0C03 means flags 0x0C (interval and start) with 3 sequence entries, so the packet must
  // hold its head and 6 more bytes.
  const std::uint32_t flags = r.value >> 8;
  const std::uint32_t entries = r.value & 0xFF;
  if (r.length < kSetupPacketHead + 2 * entries) return stall();
  if ((flags & kOperationStop) != 0) command(r.index);
  if ((flags & kOperationReset) != 0) acquisitionReset();
  // A configuration word of 0 leaves the configuration as it is; another value is sent whatever
  // the flags say.
  if (const std::uint16_t configuration = loadLittleEndian16(r.data + kPacketConfiguration);
      configuration != 0)
    command(configuration);
  if (entries > 0) loadSequence(r.index, r.data + kSetupPacketHead, entries);
  // The interval must follow the sequence: loadSequence passes its entries through the same data
  // latch and would leave the last of them there instead.
  if ((flags & kOperationInterval) != 0) writeLatch(loadLittleEndian16(r.data + kPacketInterval));
  if ((flags & kOperationStart) != 0) {
    command(loadLittleEndian16(r.data + kPacketStartMode));
    command(loadLittleEndian16(r.data + kPacketRun));
  }
  return platform::driverSuccess(r.length);
}

// Request 231: a whole small run inside the firmware; the input samples wait on pipe 5.
DriverResult DravikFirmware::smallRun(const Request& r) {
  const std::uint32_t flags = r.value >> 8;
  const std::uint32_t entries = r.value & 0xFF;
  // The head's length is checked before the output and input counts are read from it, and the full
  // length only once the counts are known. All checks come before the first command, so a refused
  // run leaves the board untouched.
  if (r.length < kSmallRunPacketHead + 2 * entries) return stall();
  const std::uint32_t outputs = r.data[kSmallRunOutputCount];
  const std::uint32_t inputs = r.data[kSmallRunInputCount];
  if (r.length < kSmallRunPacketHead + 2 * (entries + outputs) || inputs >= kSmallRunInputLimit)
    return stall();
  FifoSequencer& fifo = core_.board.sequencer();
  // With 10 outputs and 20 inputs the target is position 23. The three extra positions match the
  // three leading words that are dropped when the input is read back.
  const std::uint64_t target = std::max(outputs, inputs) + 3;
  if (!targetStates(r, fifo.fifoSamples(), target)) return stall();
  command(r.index);
  if (const std::uint16_t configuration = loadLittleEndian16(r.data + kPacketConfiguration);
      configuration != 0)
    command(configuration);
  if (entries > 0) loadSequence(r.index, r.data + kSmallRunPacketHead, entries);
  if ((flags & kOperationInterval) != 0) writeLatch(loadLittleEndian16(r.data + kPacketInterval));
  if ((flags & kOperationReset) != 0) acquisitionReset();
  // One buffer serves both directions: first the outputs, then the inputs with their three leading
  // words. For 4 outputs and 10 inputs it holds 13 words.
  std::vector<std::uint16_t> samples(std::max(outputs, inputs + 3));
  std::memcpy(samples.data(), r.data + kSmallRunPacketHead + 2 * entries, 2 * outputs);
  // The host's select is saved before the run switches it to writing and then to reading, and it
  // is put back at the end.
  const std::uint16_t hostSelect = core_.board.selectWord();
  command(kSelectFifoWrite);
  if (outputs > 0) core_.board.writeDataWords(samples.data(), outputs);
  command(loadLittleEndian16(r.data + kPacketStartMode));
  command(loadLittleEndian16(r.data + kPacketRun));
  const std::uint64_t now = core_.clock->nowMicroseconds();
  // The wait lasts until the target position is due, but at most kSmallRunPatience. If the
  // sequencer is not running or the time has passed there is no wait, and the read follows in
  // either case.
  const std::uint64_t due = fifo.timeOfPosition(target);
  if (fifo.running() && due > now)
    core_.clock->sleepMicroseconds(std::min(due - now, kSmallRunPatience));
  command(kSelectFifoRead);
  core_.board.readDataWords(samples.data(), inputs + 3);
  smallRunInput_.assign(reinterpret_cast<const std::uint8_t*>(samples.data() + 3),
                        reinterpret_cast<const std::uint8_t*>(samples.data() + 3 + inputs));
  command(r.index);
  acquisitionReset();
  command(hostSelect);  // the host's select as it left it (from 5.0 its FIFO write select)
  return platform::driverSuccess(r.length);
}

// The counter states at offsets 10 and 12 must be those of the target position and the next one,
// in the counter table of this FIFO's size.
bool DravikFirmware::targetStates(const Request& r, std::uint32_t fifoSamples,
                                  std::uint64_t target) {
  const int bits = positionCounterBits(fifoSamples);
  const std::uint32_t states = 1u << bits;
  const std::uint16_t at = loadLittleEndian16(r.data + kSmallRunTargetState);
  const std::uint16_t next = loadLittleEndian16(r.data + kSmallRunNextState);
  // States outside the table are refused before counterPosition is called with them. Positions
  // wrap at the table's size, so the state after the last position is that of position 0.
  return at < states && next < states && counterPosition(bits, at) == target % states &&
         counterPosition(bits, next) == (target + 1) % states;
}

// Work that is not done puts 0 in the byte while the transfer itself still succeeds, so the host
// has to look at the byte. The fault settings are consulted under a key made from the request
// code.
DriverResult DravikFirmware::acknowledge(const Request& r, bool done) {
  const OperationKey key{OperationKind::kControl, kUsbVendorRequest, r.code};
  const std::uint8_t byte =
      core_.faults.acknowledgement(key, done ? core_.faults.usbAcknowledgement : 0);
  return answer(r, &byte, 1);
}

// The answer is cut to the length the host asked for: 8 bytes for a 4-byte request send the first
// 4. With length 0 the data pointer is not touched.
DriverResult DravikFirmware::answer(const Request& r, const std::uint8_t* bytes,
                                    std::uint32_t count) {
  const std::uint32_t sent = std::min(count, r.length);
  if (sent > 0) std::memcpy(r.data, bytes, sent);
  return platform::driverSuccess(sent);
}

DriverResult DravikFirmware::answerWord(const Request& r, std::uint16_t word) {
  std::uint8_t bytes[2];
  storeLittleEndian16(bytes, word);
  return answer(r, bytes, 2);
}

// A word of the firmware's own: like the host, it waits for ready before each.
void DravikFirmware::command(std::uint16_t word) {
  core_.board.awaitReady();
  core_.board.writeCommand(word);
}

// Each command word carries one nibble, chosen by k. The sampling interval and the sequence
// entries share this latch, so the last value written is the one that stays.
void DravikFirmware::writeLatch(std::uint16_t value) {
  for (int k = 0; k < kLatchNibbles; ++k) command(nibbleWord(kDataLatchBase, k, value));
}

// The stop word goes out before and after the length, then each entry is latched and stored in
// turn. The caller must have checked that entries holds 2 * count bytes.
void DravikFirmware::loadSequence(std::uint16_t stopWord, const std::uint8_t* entries,
                                  std::uint32_t count) {
  command(stopWord);
  for (int k = 0; k < kSequenceLengthNibbles; ++k)
    command(nibbleWord(kSequenceLengthBase, k, count));
  command(stopWord);
  for (std::uint32_t i = 0; i < count; ++i) {
    writeLatch(loadLittleEndian16(entries + 2 * i));
    command(kSequenceStore);
  }
}

void DravikFirmware::acquisitionReset() {
  command(kAcquisitionReset);
  command(kAcquisitionResetRelease);
}

// Whole microseconds are charged: at 40 bytes per microsecond, 512 bytes cost 12 and fewer than 40
// cost nothing. A rate of 0 turns the charge off and must not reach the division.
void DravikFirmware::chargeTransfer(std::uint32_t bytes) {
  if (core_.options.usbBytesPerMicrosecond != 0)
    core_.clock->charge(bytes / core_.options.usbBytesPerMicrosecond);
}

DriverResult DravikFirmware::bulkRead(std::uint32_t pipe, std::uint8_t* data,
                                      std::uint32_t length) {
  if (cpuHeld_) return stall();
  if (pipe == kPipeSmallRunInput) {
    if (smallRunInput_.empty()) return stall();
    const auto sent =
        static_cast<std::uint32_t>(std::min<std::size_t>(length, smallRunInput_.size()));
    std::memcpy(data, smallRunInput_.data(), sent);
    // The samples can be fetched once: a read shorter than the run drops the rest, and another
    // read stalls until a new small run has left samples.
    smallRunInput_.clear();
    return platform::driverSuccess(sent);
  }
  if (pipe != kPipeRead) return stall();
  // Before 0x60000 the firmware moves at most one block per transfer.
  if (version_ < kFirmwareLargeBlocks && length > blockBytes()) return stall();
  std::uint32_t words = length / 2;
  std::uint32_t fill = 0;
  if (announcedWords_ > 0) {
    // From 0x50002 an announced tail goes out as a whole block: the announced words, then filler
    // that the host cuts off. Older firmware ends the transfer short.
    const std::uint32_t blockWords = std::min(words, blockBytes() / 2);
    // With blocks of 256 words, a 512-byte read and 100 words announced, the fill is 156 words and
    // the transfer is 512 bytes long. Before kFirmwareWordCounts the same read returns 200 bytes.
    if (version_ >= kFirmwareWordCounts && blockWords > announcedWords_)
      fill = blockWords - announcedWords_;
    words = std::min(words, announcedWords_);
    // The count runs down over several transfers, so one announcement can cover many blocks. At 0
    // the next read counts as unannounced.
    announcedWords_ -= words;
  } else if (version_ < kFirmwareWordCounts || version_ >= kFirmwareLargeBlocks) {
    return stall();  // only 0x50002 to 0x5FFFF stream a read that nobody announced
  }
  // When there is fill, words and fill together make up blockWords, which is at most length / 2,
  // so the zeros stay inside the caller's buffer.
  readPipe0(data, words);
  std::memset(data + 2 * words, 0, 2 * fill);
  chargeTransfer(2 * (words + fill));
  return platform::driverSuccess(2 * (words + fill));
}

// From 5.0 the host selects the FIFO for writing once and never for reading: the firmware reads
// the FIFO on its own strobe. Older firmware reads the data register where the host's select
// points.
void DravikFirmware::readFifo(std::uint16_t* words, std::size_t count) {
  if (version_ >= kFirmwareFifoSelectOnce)
    core_.board.readFifoWords(words, count);
  else
    core_.board.readDataWords(words, count);
}

void DravikFirmware::readPipe0(std::uint8_t* data, std::uint32_t words) {
  // The caller's buffer may start at an odd address, where it cannot be accessed as 16-bit words;
  // such a read goes through an aligned buffer and is copied over.
  if (reinterpret_cast<std::uintptr_t>(data) % alignof(std::uint16_t) == 0) {
    readFifo(reinterpret_cast<std::uint16_t*>(data), words);
    return;
  }
  std::vector<std::uint16_t> buffer(words);
  readFifo(buffer.data(), words);
  std::memcpy(data, buffer.data(), 2 * words);
}

DriverResult DravikFirmware::bulkWrite(std::uint32_t pipe, const std::uint8_t* data,
                                       std::uint32_t length) {
  if (cpuHeld_ || length % 2 != 0) return stall();
  const bool framed = version_ >= kFirmwareRegisterRequests;
  if (pipe == kPipeAuxiliaryOut) {
    // The message is two bytes, the request code and then the new user bit, and is taken only by
    // versions that carry the bit on this pipe.
    if (!userBitOnPipe() || length != 2 || data[0] != kRequestUserBit) return stall();
    userBit_ = data[1];
    return platform::driverSuccess(2);
  }
  // Before kFirmwareRegisterRequests command words have a pipe of their own. From that version on
  // that pipe stalls, and commands arrive on the data pipe inside an open command frame.
  const bool commands =
      pipe == kPipeCommand ? !framed : (pipe == kPipeData && framed && commandFrame_);
  if (pipe != kPipeData && !commands) return stall();
  // Newer firmware takes a data transfer longer than one block, but command words stay limited to
  // a block in every version.
  const bool wholeRun = version_ >= kFirmwareWholeDataRun && !commands;
  if (length > blockBytes() && !wholeRun) return stall();
  std::vector<std::uint16_t> words(length / 2);
  std::memcpy(words.data(), data, length);
  if (commands)
    core_.board.writeCommandWords(words.data(), words.size());  // relayed as they come
  else
    core_.board.writeDataWords(words.data(), words.size());
  chargeTransfer(length);
  return platform::driverSuccess(length);
}

DriverResult DravikFirmware::singleByteRequest(const std::uint8_t* block) {
  SingleByteRequestBlock b;
  std::memcpy(&b, block, sizeof b);
  const bool in = isIn(b.direction);
  // The memory write is handled before the test for a held microcontroller, because a download
  // runs while it is held and its release arrives this way too.
  if (b.request == kRequestFirmwareLoad && !in)
    return writeMemory(loadLittleEndian16(b.value), b.data) ? platform::driverSuccess(0) : stall();
  if (cpuHeld_ || in) return stall();
  VendorRequestBlock vendor{};
  vendor.requestType = kVendorRequestType;
  vendor.request = b.request;
  std::memcpy(vendor.value, b.value, sizeof vendor.value);
  std::memcpy(vendor.index, b.index, sizeof vendor.index);
  // The handler works on a local copy, so an acknowledgement written into it does not reach the
  // host. Any declared length above 0 becomes 1.
  std::uint8_t byte = b.data;
  return vendorRequest(reinterpret_cast<const std::uint8_t*>(&vendor), &byte,
                       loadLittleEndian16(b.length) > 0 ? 1 : 0);
}

DriverResult DravikFirmware::download(std::uint16_t address, const std::uint8_t* data,
                                      std::uint32_t length) {
  for (std::uint32_t offset = 0; offset < length; offset += kShortTransferBytes) {
    const std::uint32_t chunk = std::min(kShortTransferBytes, length - offset);
    for (std::uint32_t i = 0; i < chunk; ++i) {
      // A refused byte ends the download with the offset of its chunk: a failure at byte 70
      // reports 64, although bytes 64 to 69 are already stored.
      if (!writeMemory(static_cast<std::uint16_t>(address + offset + i), data[offset + i]))
        return platform::driverFailure(platform::kErrorGenFailure, offset);
    }
    chargeTransfer(chunk);
  }
  return platform::driverSuccess(length);
}

bool DravikFirmware::writeMemory(std::uint16_t address, std::uint8_t byte) {
  // The control register is tested first because it has side effects instead of storage: bit 0 set
  // holds the microcontroller, bit 0 clear releases it.
  if (address == kCpuControlRegister) {
    if ((byte & 1) != 0) {
      // A new hold forgets where the previous image began; repeating the hold during a download
      // keeps the address already found.
      if (!cpuHeld_) identityAddress_.reset();
      cpuHeld_ = true;
    } else if (cpuHeld_) {
      releaseCpu();
    }
    return true;
  }
  const bool onChip = address < 0x4000 || (address >= 0xE000 && address < 0xE200);
  if (!onChip) return false;
  memory_[address] = byte;
  // The first address written during a hold marks the identity bytes of the new image: releaseCpu
  // reads the serial number there and the version 4 bytes further on. An image must therefore be
  // loaded with these bytes first.
  if (cpuHeld_ && !identityAddress_) identityAddress_ = address;
  return true;
}

// A restart drops an open command frame, an unfinished announced read and waiting small-run
// samples. The timer's origin, the digital output and the user bit carry on unchanged.
void DravikFirmware::releaseCpu() {
  cpuHeld_ = false;
  commandFrame_ = false;
  announcedWords_ = 0;
  smallRunInput_.clear();
  if (!identityAddress_) return;  // nothing loaded: the same firmware starts again
  serial_ = longAt(memory_, *identityAddress_);
  version_ = longAt(memory_, *identityAddress_ + 4u);
}

std::array<std::uint8_t, 18> DravikFirmware::deviceDescriptor() const {
  // The major version moves to the high byte and the low byte stays: 0x50002 becomes release
  // 0x0502.
  const std::uint16_t release =
      static_cast<std::uint16_t>(((version_ >> 8) & 0xFF00) | (version_ & 0xFF));
  // USB 2.0, vendor-specific class, 64-byte control endpoint; strings 1 and 2; one configuration.
  std::array<std::uint8_t, 18> descriptor = {18, 1, 0x00, 0x02, 0xFF, 0xFF, 0xFF, 64};
  storeLittleEndian16(descriptor.data() + 8, kVendorId);
  storeLittleEndian16(descriptor.data() + 10, kProductId);
  storeLittleEndian16(descriptor.data() + 12, release);
  descriptor[14] = 1;
  descriptor[15] = 2;
  // Byte 16, the index of the serial-number string, stays 0, which means that there is none.
  descriptor[17] = 1;
  return descriptor;
}

std::vector<std::uint8_t> DravikFirmware::configurationDescriptor() {
  constexpr std::uint8_t kEndpoints = static_cast<std::uint8_t>(kPipeEndpoints.size());
  // The total is 9 bytes for the configuration, 9 for the interface and 7 per endpoint, so it
  // follows kPipeEndpoints; six endpoints would give 60.
  constexpr std::uint16_t kTotal = 9 + 9 + 7 * kEndpoints;
  // Bus-powered, 100 mA; one vendor-specific interface.
  std::vector<std::uint8_t> bytes = {
      9, 2, kTotal & 0xFF, kTotal >> 8, 1,    1,    0, 0x80, 50, 9, 4,
      0, 0, kEndpoints,    0xFF,        0xFF, 0xFF, 0};
  for (const std::uint8_t address : kPipeEndpoints) {
    // The mask removes the direction bit, so 0x01 and 0x81 both get 64-byte packets and other
    // endpoint numbers get 512. The size is stored low byte first, 512 as 0x00 0x02.
    const std::uint16_t packet = (address & 0x0F) == 1 ? 64 : 512;
    bytes.insert(bytes.end(), {7, 5, address, 2, static_cast<std::uint8_t>(packet & 0xFF),
                               static_cast<std::uint8_t>(packet >> 8), 0});
  }
  return bytes;
}

}  // namespace korax::sim
