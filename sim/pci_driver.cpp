/*
 * Moves 16-bit words between a caller's buffer and the selected port of the device core, and
 * answers the driver's control requests. The driver form decides which route carries the words:
 * control codes for the VxD, file read and write otherwise, and the route not in use fails as an
 * invalid function. Both routes end in the same two transfer methods, which use the port chosen by
 * the last valid selection.
 */
#include "sim/pci_driver.h"

#include <cstring>
#include <vector>

#include "protocol/driver_codes.h"
#include "sim/driver_common.h"

namespace korax::sim {
namespace {

using platform::DriverResult;

// Besides ports 0 and 4, the card ROM's address and data registers can be selected, so ROM cycles
// travel the same word path as the rest.
bool validPort(std::int32_t port) {
  return port == 0 || port == 4 || port == PciCardRom::kAddressRegister ||
         port == PciCardRom::kDataRegister;
}

class PciEndpoint final : public DriverEndpoint {
 public:
  using DriverEndpoint::DriverEndpoint;

  DriverResult read(void* buffer, std::uint32_t length) override {
    return guarded(*core_, OperationKey::of(OperationKind::kRead), [&] {
      // The form is tested inside the guarded call, so a refusal passes through the same guard as
      // a transfer.
      if (vxd()) return platform::driverFailure(platform::kErrorInvalidFunction);
      return readWords(buffer, length);
    });
  }

  DriverResult write(const void* buffer, std::uint32_t length) override {
    return guarded(*core_, OperationKey::of(OperationKind::kWrite), [&] {
      if (vxd()) return platform::driverFailure(platform::kErrorInvalidFunction);
      return writeWords(buffer, length);
    });
  }

 private:
  bool vxd() const { return core_->options.pciDriver == PciDriverForm::kVxd; }

  DriverResult answer(std::uint32_t code, const void* in, std::uint32_t inLength, void* out,
                      std::uint32_t outLength) override {
    switch (code) {
      case kPciSelectPort: {
        // Starting from -1 makes an input shorter than four bytes fail the port check. The member
        // is assigned only after that check, so a refused request leaves the earlier selection in
        // force.
        std::int32_t port = -1;
        if (inLength >= 4) std::memcpy(&port, in, 4);
        if (!validPort(port)) return platform::driverFailure(platform::kErrorInvalidParameter);
        port_ = port;
        return platform::driverSuccess(0);
      }
      case kPciWriteWords:
        return vxd() ? writeWords(in, inLength)
                     : platform::driverFailure(platform::kErrorInvalidFunction);
      case kPciReadWords:
        return vxd() ? readWords(out, outLength)
                     : platform::driverFailure(platform::kErrorInvalidFunction);
      case kPciReserve:
        return answerReserve(*core_, holder());
      case kPciRelease:
        return answerRelease(*core_, holder());
      case kPciVersion:
        return answerVersion(out, outLength, 2, 1, "KORAX virtual PCI driver");
      case kPciConfigRead:
        return configurationRead(out, outLength);
      case kPciConfigWrite:
        return configurationWrite(in, inLength);
      case kPciAllocate:
        return answerAllocate(in, inLength, out, outLength);
      // Succeeds whatever the input is and changes no state here.
      case kPciFree:
        return platform::driverSuccess(0);
      default:
        return platform::driverFailure(platform::kErrorInvalidFunction);
    }
  }

  // The length counts bytes and must make whole words: 6 bytes move three words, while 5 fail
  // before anything reaches the port. A null buffer is accepted only with length 0, which succeeds
  // with no words.
  DriverResult writeWords(const void* buffer, std::uint32_t length) {
    if (length % 2 != 0 || (length > 0 && buffer == nullptr))
      return platform::driverFailure(platform::kErrorInvalidParameter);
    const std::size_t count = length / 2;
    if (reinterpret_cast<std::uintptr_t>(buffer) % alignof(std::uint16_t) == 0) {
      core_->portWrite(port_, static_cast<const std::uint16_t*>(buffer), count);
    } else {
      // A caller's buffer may start at an odd address, where access through a 16-bit pointer is
      // undefined, so the words go through an aligned copy.
      std::vector<std::uint16_t> words(count);
      std::memcpy(words.data(), buffer, length);
      core_->portWrite(port_, words.data(), count);
    }
    // Charged once the words have moved; a request refused above adds no word cost.
    core_->chargeWords(count);
    return platform::driverSuccess(length);
  }

  DriverResult readWords(void* buffer, std::uint32_t length) {
    if (length % 2 != 0 || (length > 0 && buffer == nullptr))
      return platform::driverFailure(platform::kErrorInvalidParameter);
    const std::size_t count = length / 2;
    if (reinterpret_cast<std::uintptr_t>(buffer) % alignof(std::uint16_t) == 0) {
      core_->portRead(port_, static_cast<std::uint16_t*>(buffer), count);
    } else {
      // The port fills the aligned copy first, and the caller's buffer receives the bytes
      // afterwards.
      std::vector<std::uint16_t> words(count);
      core_->portRead(port_, words.data(), count);
      std::memcpy(buffer, words.data(), length);
    }
    core_->chargeWords(count);
    return platform::driverSuccess(length);
  }

  DriverResult configurationRead(void* out, std::uint32_t outLength) {
    auto& header = core_->pciRom->configurationHeader();
    // A larger buffer is accepted, but only the 64 header bytes are written and reported.
    if (out == nullptr || outLength < header.size())
      return platform::driverFailure(platform::kErrorInvalidParameter);
    std::memcpy(out, header.data(), header.size());
    return platform::driverSuccess(static_cast<std::uint32_t>(header.size()));
  }

  // Only the writable fields take the new values: command (4-5), latency timer (13), interrupt
  // line (60); identification and addresses stay as the card set them.
  DriverResult configurationWrite(const void* in, std::uint32_t inLength) {
    auto& header = core_->pciRom->configurationHeader();
    // The caller must pass a full header image although only four of its bytes are used; the
    // offsets below then stay within the input.
    if (in == nullptr || inLength < header.size())
      return platform::driverFailure(platform::kErrorInvalidParameter);
    const auto* bytes = static_cast<const std::uint8_t*>(in);
    // The header is held by reference, so the next configuration read returns these new values.
    for (std::size_t offset : {4, 5, 13, 60}) header[offset] = bytes[offset];
    return platform::driverSuccess(0);
  }

  std::int32_t port_ = 0;  // the driver starts with the command port selected
};

}  // namespace

// Each call makes a new endpoint with its own port selection, while the device core is shared with
// whoever else holds it.
std::unique_ptr<platform::Endpoint> openPciDriver(std::shared_ptr<DeviceCore> core) {
  return std::make_unique<PciEndpoint>(std::move(core));
}

}  // namespace korax::sim
