/*
 * Decodes a serial configuration stream one bit at a time and times the reset that must come
 * before it. Each clock first counts towards the length count, then goes to the header or frame
 * decoder for the current phase; a wrong bit parks the decoder in the error phase until
 * configuration begins again. The reset timing knows nothing of the stream: the caller asks it
 * about each clock and passes on the bit only if it agrees.
 */
#include "sim/fpga.h"

namespace korax::sim {

namespace {

constexpr std::uint32_t kLengthCountBits = 24;
constexpr std::uint32_t kMinimumLeadingOnes = 4;
constexpr std::uint32_t kPreamble = 0b0010;

}  // namespace

Fpga::Fpga(FpgaKind kind) : kind_(kind), geometry_(frameGeometry(kind)) {}

void Fpga::beginConfiguration() {
  phase_ = Phase::kLeadingOnes;
  bits_ = 0;
  phaseBits_ = 0;
  lengthCount_ = 0;
  frame_ = 0;
  frameBit_ = 0;
  tag_ = 0;
  design_ = LogicDesign::kNone;
}

void Fpga::clockBit(bool bit) {
  ++bits_;
  switch (phase_) {
    case Phase::kDone:
    case Phase::kError:
      return;
    case Phase::kFrames:
      frameBit(bit);
      break;
    case Phase::kStartup:
      break;
    default:
      headerBit(bit);
      return;
  }
  // Tested after the switch, so a length count equal to the end of the frames finishes on the last
  // frame's final stop bit.
  if (phase_ == Phase::kStartup && bits_ >= lengthCount_) {
    phase_ = Phase::kDone;
    design_ = recogniseDesign(kind_, tag_);
  }
}

void Fpga::headerBit(bool bit) {
  ++phaseBits_;
  switch (phase_) {
    case Phase::kLeadingOnes:
      // The ones run until the preamble's first 0; at least four must come before it.
      if (bit) return;
      // The count includes this 0: three ones give 4 and fail, four give 5 and pass.
      if (phaseBits_ <= kMinimumLeadingOnes) return fail();
      enter(Phase::kPreamble);
      phaseBits_ = 1;  // that 0 is the preamble's first bit
      return;
    case Phase::kPreamble:
      if (bit != (((kPreamble >> (4 - phaseBits_)) & 1) != 0)) return fail();
      if (phaseBits_ == 4) enter(Phase::kLengthCount);
      return;
    case Phase::kLengthCount:
      lengthCount_ = lengthCount_ << 1 | (bit ? 1 : 0);
      if (phaseBits_ == kLengthCountBits) enter(Phase::kHeaderOnes);
      return;
    case Phase::kHeaderOnes:
      if (!bit) return fail();
      if (phaseBits_ == 4) finishHeader();
      return;
    default:
      return;
  }
}

void Fpga::finishHeader() {
  // A length count that ends before the last frame would start the logic half loaded.
  const std::uint64_t framesEnd = bits_ + std::uint64_t{geometry_.frames} * geometry_.bitsPerFrame;
  if (lengthCount_ < framesEnd) return fail();
  enter(Phase::kFrames);
}

void Fpga::frameBit(bool bit) {
  const std::uint32_t position = frameBit_++;
  // Four bits frame the data: with 10 bits per frame, position 0 is the start, 1-6 are data and
  // 7-9 stops.
  const std::uint32_t dataBits = geometry_.bitsPerFrame - 4;
  if (position == 0) {
    if (bit) fail();
  } else if (position > dataBits) {
    if (!bit) fail();
  } else if (frame_ == 0 && position <= kTagBits) {
    tag_ = tag_ << 1 | (bit ? 1 : 0);
  }
  if (frameBit_ < geometry_.bitsPerFrame) return;
  frameBit_ = 0;
  // The last stop bit may just have failed; the phase test keeps that error.
  if (++frame_ == geometry_.frames && phase_ != Phase::kError) phase_ = Phase::kStartup;
}

bool Fpga::configured() const {
  return phase_ == Phase::kDone;
}

LogicDesign Fpga::design() const {
  return design_;
}

std::uint64_t Fpga::bitsReceived() const {
  return bits_;
}

bool Fpga::streamError() const {
  return phase_ == Phase::kError;
}

void ConfigurationReset::hold(std::uint64_t now) {
  if (state_ == State::kHeld) return;
  state_ = State::kHeld;
  since_ = now;
}

// With hold 10 and clear 5, a reset held at 100 is refused if released at 109; released at 110, it
// takes clocks from 115.
void ConfigurationReset::release(std::uint64_t now) {
  if (state_ != State::kHeld) return;
  if (now - since_ < hold_) {
    state_ = State::kRefused;
    return;
  }
  state_ = State::kClearing;
  since_ = now + clear_;
}

bool ConfigurationReset::takesClock(std::uint64_t now) {
  if (state_ == State::kClearing && now >= since_) state_ = State::kLoading;
  if (state_ == State::kLoading) return true;
  // A clock during clearing refuses the whole load, so waiting longer afterwards does not help.
  if (state_ != State::kHeld) state_ = State::kRefused;
  return false;
}

}  // namespace korax::sim
