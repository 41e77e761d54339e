// The recording driver seen as the acquisition engine's wire: the command words the library wrote,
// whichever way they travelled, and the vendor requests it sent.
#pragma once

#include <gmock/gmock.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "bringup/wire_fixture.h"
#include "protocol/usb_requests.h"
#include "transport/register_transport.h"

namespace korax::testing {

// Firmware of a case: 0 is the PCI card, anything else a Dravik running that version.
inline constexpr std::int32_t kPciCard = 0;

class AcquisitionWire : public WireFixture {
 protected:
  // Words written to the command port, in order: file writes to port 0 on the PCI card, bulk
  // writes to pipe 2 or request 234 on the Dravik. The status selects 0x1002 of the PCI card's
  // ready waits are left out unless asked for.
  std::vector<std::uint16_t> commandWords(bool withStatusSelects = false) const {
    std::vector<std::uint16_t> words;
    for (const std::string& line : trace()) {
      for (int i = 0; i < repeats(line); ++i) addCommandWords(line, words);
    }
    if (!withStatusSelects) std::erase(words, std::uint16_t{0x1002});
    return words;
  }

  // The trace without the Dravik's ready waits (request 210).
  std::vector<std::string> requests() const {
    std::vector<std::string> lines = trace();
    std::erase_if(lines,
                  [](const std::string& line) { return line.starts_with("vendor in 210 "); });
    return lines;
  }

  std::ptrdiff_t linesStartingWith(const std::string& prefix) const {
    const std::vector<std::string> lines = trace();
    return std::count_if(lines.begin(), lines.end(),
                         [&](const std::string& line) { return line.starts_with(prefix); });
  }

  // The data stage of every OUT request `request` sent from now on.
  void keepDataOf(std::uint8_t request) {
    answer = [this, request](const sim::Operation& op) -> std::optional<platform::DriverResult> {
      if (op.isVendorRequest(request) && op.in[0] == 0)
        sent_.emplace_back(op.out, op.out + op.outLength);
      return std::nullopt;
    };
  }
  // Opens the PCI card or a Dravik (8-packet blocks) and watches it; the request block's value and
  // index then hold kLeftValue and kLeftIndex, so that a field a request does not set shows.
  void openWatched(std::int32_t firmware) {
    openOn(firmware);
    setVendorValue(record(), kLeftValue);
    setVendorIndex(record(), kLeftIndex);
    watch();
  }
  // The PCI card's ready bit never comes; driver calls take time, so that the wait ends.
  void neverReady() {
    config().driverCallMicroseconds = 1000;
    driver().readWord = 0;
  }
  static constexpr std::uint16_t kLeftValue = 0x5A5A;
  static constexpr std::uint16_t kLeftIndex = 0xA5A5;
  const std::vector<std::vector<std::uint8_t>>& sentData() const { return sent_; }

 private:
  static int repeats(const std::string& line) {
    const auto times = line.rfind(" x ");
    return times == std::string::npos ? 1 : std::stoi(line.substr(times + 3));
  }
  static void addHexWords(const std::string& text, std::vector<std::uint16_t>& words) {
    unsigned word = 0;
    int used = 0;
    for (const char* p = text.c_str(); std::sscanf(p, "%4x%n", &word, &used) == 1; p += used)
      words.push_back(static_cast<std::uint16_t>(word));
  }
  static void addCommandWords(std::string line, std::vector<std::uint16_t>& words) {
    if (const auto times = line.rfind(" x "); times != std::string::npos) line.resize(times);
    if (line.find(" -> fail") != std::string::npos) return;  // the word did not go out
    if (line.starts_with("write 0: ")) return addHexWords(line.substr(9), words);
    if (line.starts_with("bulk-write pipe 2: ")) {
      const auto open = line.find('['), close = line.find(']');
      return addHexWords(line.substr(open + 1, close - open - 1), words);
    }
    unsigned value = 0, index = 0;
    if (std::sscanf(line.c_str(), "vendor out 234 value=%u index=%u", &value, &index) == 2 &&
        index == 0)
      words.push_back(static_cast<std::uint16_t>(value));
  }

  std::vector<std::vector<std::uint8_t>> sent_;
};

// Test names from the `name` field of a table's cases.
inline constexpr auto caseName = [](const auto& param) { return std::string(param.param.name); };

// A vendor request line as the trace shows it.
inline std::string vendor(const char* direction, int request, int value, int index,
                          int length = 0) {
  std::string line = std::string("vendor ") + direction + " " + std::to_string(request) +
                     " value=" + std::to_string(value) + " index=" + std::to_string(index);
  if (length > 0) line += " length=" + std::to_string(length);
  return line;
}

}  // namespace korax::testing
