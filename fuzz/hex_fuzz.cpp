// The USB firmware text reader on one fuzz input, through KORAX_LoadUSB on a Dravik opened on the
// recording driver, and read again with a report as the korax tool reads it. Besides the
// sanitizers' checks it aborts when
// - the load's status is anything but 0 or 13, or 13 after any driver call;
// - a load that succeeds does not hold the CPU first and release it last, or writes a segment
//   that starts at 0x2000 or above, is longer than 4096 bytes, runs past 0xFFFF, or is one of more
//   than 4096;
// - the reader with a report finds another first fault than the reader without one, or notes no
//   fault for a refused text.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "bringup/intel_hex.h"
#include "korax.h"
#include "platform/clock.h"
#include "platform/hosted_platform.h"
#include "protocol/driver_codes.h"
#include "sim/recording_driver.h"

namespace {

using korax::platform::DriverResult;

struct Call {
  std::uint32_t code;
  std::uint16_t address;  // downloads
  std::uint32_t length;   // downloads
  std::uint8_t data;      // single-byte requests
};

// A Dravik opened once on the recording driver, which notes the download's calls.
class Session {
 public:
  Session() {
    driver_->script = [this](const korax::sim::Operation& op) -> std::optional<DriverResult> {
      if (op.kind != korax::sim::Operation::Kind::kControl) return std::nullopt;
      if (op.code == korax::kUsbSingleByteRequest && op.inLength == 10)
        calls_.push_back({op.code, 0, 0, op.in[9]});
      else if (op.code == korax::kUsbDownload && op.inLength == 2)
        calls_.push_back(
            {op.code, static_cast<std::uint16_t>(op.in[0] | op.in[1] << 8), op.outLength, 0});
      return std::nullopt;
    };
    korax::platform::HostedConfig config;
    config.currentDirectory = "/nonexistent/korax-fuzz";
    config.clock = std::make_shared<korax::platform::VirtualClock>();
    config.providers.push_back(driver_);
    platform_ = std::make_unique<korax::platform::HostedPlatform>(config);
    scoped_.emplace(*platform_);
    if (KORAX_Open(record(), KORAX_SELECTOR_DRAVIK(0)) != KORAX_SUCCESS) std::abort();
  }

  DeviceRecord* record() { return reinterpret_cast<DeviceRecord*>(storage_.data()); }
  std::vector<Call>& calls() { return calls_; }

 private:
  std::shared_ptr<korax::sim::RecordingDriver> driver_ =
      std::make_shared<korax::sim::RecordingDriver>();
  std::unique_ptr<korax::platform::HostedPlatform> platform_;
  std::optional<korax::platform::ScopedServices> scoped_;
  std::vector<std::uint8_t> storage_ = std::vector<std::uint8_t>(16500, 0);
  std::vector<Call> calls_;
};

void check(bool condition) {
  if (!condition) std::abort();
}

bool isCpuControl(const Call& call, std::uint8_t data) {
  return call.code == korax::kUsbSingleByteRequest && call.data == data;
}

void checkDownload(const std::vector<Call>& calls) {
  check(calls.size() >= 2 && calls.size() <= korax::kHexSegmentCapacity + 2);
  check(isCpuControl(calls.front(), 1) && isCpuControl(calls.back(), 0));
  for (std::size_t i = 1; i + 1 < calls.size(); ++i) {
    const Call& call = calls[i];
    check(call.code == korax::kUsbDownload && call.address < korax::kHexLoadLimit &&
          call.length <= korax::kHexSegmentBytes &&
          call.address + call.length <= korax::kHexImageBytes);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Session session;
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  const auto image = std::make_unique<korax::HexImage>();
  korax::HexReport report;
  const korax::HexFault first = korax::readIntelHex(text, *image, nullptr);
  check(korax::readIntelHex(text, *image, &report) == first);
  check(report.faults.empty() == (first == korax::HexFault::kNone));
  if (!report.faults.empty()) check(report.faults.front().fault == first);

  session.calls().clear();
  const int32_t status = KORAX_LoadUSB(session.record(), static_cast<int32_t>(size), text.data());
  if (first != korax::HexFault::kNone) {
    check(status == KORAX_ERROR_DRIVER_READ && session.calls().empty());
  } else {
    check(status == KORAX_SUCCESS);
    checkDownload(session.calls());
  }
  return 0;
}
