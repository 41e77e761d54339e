// One XC3000-family FPGA as its serial configuration logic sees it.
//
// The configuration logic reads the stream bit by bit: at least four 1 bits, the preamble 0010, a
// 24-bit length count (most significant bit first), four 1 bits, then the frames of this FPGA's
// geometry, each a 0 start bit, its data bits and the stop bits 111. Any other bit at one of these
// places is a stream error: the FPGA stays unconfigured until the next beginConfiguration(). Once
// the length count of clocks has arrived after well-formed frames, DONE goes high and the design
// carried in the frame data (see logic_design.h) becomes the running logic.
#pragma once

#include <cstdint>

#include "sim/logic_design.h"

namespace korax::sim {

class Fpga {
 public:
  explicit Fpga(FpgaKind kind);

  // PROGRAM/reset: clears the logic (design kNone) and expects a new stream.
  void beginConfiguration();
  // One configuration clock with DIN = bit; ignored once configured or after a stream error.
  void clockBit(bool bit);
  // DONE: a complete, well-formed stream of this FPGA's geometry arrived.
  bool configured() const;
  // kNone unless configured; kUnknown for a well-formed stream without a known design tag.
  LogicDesign design() const;
  // Configuration clocks since the last reset (those after DONE included).
  std::uint64_t bitsReceived() const;
  // A stream error was seen since the last reset (the FPGA will not configure before a reset).
  bool streamError() const;
  FpgaKind kind() const { return kind_; }

 private:
  enum class Phase {
    kLeadingOnes,
    kPreamble,
    kLengthCount,
    kHeaderOnes,
    kFrames,
    kStartup,
    kDone,
    kError
  };

  void headerBit(bool bit);
  void frameBit(bool bit);
  void fail() { phase_ = Phase::kError; }
  void enter(Phase phase) {
    phase_ = phase;
    phaseBits_ = 0;
  }
  void finishHeader();

  FpgaKind kind_;
  FrameGeometry geometry_;
  Phase phase_ = Phase::kLeadingOnes;
  std::uint64_t bits_ = 0;         // clocks since reset
  std::uint32_t phaseBits_ = 0;    // bits seen in the current header field
  std::uint32_t lengthCount_ = 0;  // decoded length count
  std::uint32_t frame_ = 0;        // current frame
  std::uint32_t frameBit_ = 0;     // position inside the current frame
  std::uint64_t tag_ = 0;          // first data bits of frame 0
  LogicDesign design_ = LogicDesign::kNone;
};

// The reset discipline of a configuration: the reset is held for at least `holdMicroseconds`, then
// released, and the FPGA clears its configuration memory for `clearMicroseconds` before it takes
// the first configuration clock. A clock while the reset is held does nothing; one that comes
// without a reset since the last load, or while the memory still clears, is lost, and the load it
// belongs to is refused: clocks are ignored until the next reset.
class ConfigurationReset {
 public:
  ConfigurationReset(std::uint64_t holdMicroseconds, std::uint64_t clearMicroseconds)
      : hold_(holdMicroseconds), clear_(clearMicroseconds) {}

  // The reset goes active (a repeat while it is held changes nothing).
  void hold(std::uint64_t now);
  // The reset goes inactive; a reset held too short leaves the load refused.
  void release(std::uint64_t now);
  bool held() const { return state_ == State::kHeld; }
  // Whether a configuration clock at `now` reaches the FPGA.
  bool takesClock(std::uint64_t now);

 private:
  enum class State { kRefused, kHeld, kClearing, kLoading };

  std::uint64_t hold_;
  std::uint64_t clear_;
  State state_ = State::kRefused;
  std::uint64_t since_ = 0;  // the reset's start, or the end of the clearing
};

}  // namespace korax::sim
