// A device record on the recording driver whose trace also shows the host's pauses, for tests of
// the bring-up words, their order and their timing.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "protocol/driver_codes.h"
#include "transport/device_fixture.h"

namespace korax::testing {

class WireFixture : public DeviceFixture {
 protected:
  // Driver calls cost no time, so the clock moves only when the host sleeps.
  WireFixture() { config().driverCallMicroseconds = 0; }

  // Opens the PCI card (firmware 0) or a Dravik with eight-packet blocks running `firmware`.
  void openOn(std::int32_t firmware) {
    if (firmware == 0)
      openPci();
    else
      openDravik(8, static_cast<std::uint32_t>(firmware));
  }

  // From now on: a line "sleep N" (microseconds) enters the trace wherever the clock moved
  // between two driver operations; the operation numbered `failAt` (from 0) fails; `answer` may
  // answer the others; the words of every file write are kept with the port selected for them.
  void watch(std::optional<int> failAt = std::nullopt) {
    last_ = clock().nowMicroseconds();
    operations_ = 0;
    driver().script = [this, failAt](const sim::Operation& op) {
      noteSleep();
      noteWrite(op);
      if (failAt == operations_++) return std::optional(platform::driverFailure(31));
      return answer ? answer(op) : std::nullopt;
    };
  }

  // Driver operations in trace lines (runs counted in full; sleeps are not operations).
  std::uint64_t operationsTraced() const {
    std::uint64_t count = 0;
    for (const std::string& line : trace_->lines()) {
      if (line.starts_with("sleep")) continue;
      const auto times = line.rfind(" x ");
      count += times == std::string::npos ? 1 : std::stoull(line.substr(times + 3));
    }
    return count;
  }

  // Answers an IN vendor request `request` with `bytes`.
  void answerRequest(std::uint8_t request, std::vector<std::uint8_t> bytes) {
    answer = [request, bytes](const sim::Operation& op) -> std::optional<platform::DriverResult> {
      if (!op.isVendorRequest(request)) return std::nullopt;
      std::memcpy(op.out, bytes.data(), std::min<std::size_t>(bytes.size(), op.outLength));
      return platform::driverSuccess(op.outLength);
    };
  }

  struct Run {
    std::int32_t port;
    std::vector<std::uint16_t> words;
  };

  std::function<std::optional<platform::DriverResult>(const sim::Operation&)> answer;
  std::vector<Run> runs;

 private:
  void noteSleep() {
    const std::uint64_t now = clock().nowMicroseconds();
    if (now != last_) trace_->add("sleep " + std::to_string(now - last_));
    last_ = now;
  }
  void noteWrite(const sim::Operation& op) {
    if (op.kind == sim::Operation::Kind::kControl && op.code == kPciSelectPort)
      std::memcpy(&port_, op.in, sizeof port_);
    if (op.kind != sim::Operation::Kind::kWrite) return;
    Run run{port_, std::vector<std::uint16_t>(op.inLength / 2)};
    std::memcpy(run.words.data(), op.in, op.inLength);
    runs.push_back(std::move(run));
  }

  std::uint64_t last_ = 0;
  int operations_ = 0;
  std::int32_t port_ = 0;  // the driver starts with port 0 selected
};

}  // namespace korax::testing
