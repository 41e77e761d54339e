/*
 * Turns environment variables into one options record per simulated device. The settings shared by
 * the devices are read first into a single VirtualDeviceOptions; readDevices then copies that
 * record for each entry of the device list and sets the kind, number and I/O base in the copy. A
 * reader whose variable is unset or empty returns true and leaves the default standing, while a
 * bad value is reported through refuse() and returns false. The callers chain these results with
 * &&, so reading stops at the first refusal and one message is printed. The trace file is opened
 * last.
 */
#include "sim/plugin_configuration.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "common/strict_number.h"
#include "sim/virtual_device.h"

namespace korax::sim {
namespace {

constexpr unsigned kHighestDeviceNumber = 9;
// portsFit and readDevices both use this distance, so the limit check and the base given to a card
// stay in agreement.
constexpr std::uint16_t kPciPortsApart = 16;
// The port span is 0xFFFF - 0xFFF3 = 12, so at this base, base + span lands exactly on 0xFFFF for
// card 0. Cards with higher numbers need a lower base, which portsFit checks.
constexpr std::uint16_t kHighestIoBase = 0xFFFF - VirtualDevice::kPortSpan;
// The range text passed to readNumberVariable is a literal. If the port span changes, the build
// stops here instead of leaving users with a wrong limit in the message.
static_assert(kHighestIoBase == 0xFFF3, "the I/O base range in the message and README");

// The result is false in every case, so a reader can report and fail in one return statement.
bool refuse(const char* variable, std::string_view value, const std::string& why) {
  // The value is printed with an explicit length because a string_view need not end in a null
  // character.
  std::fprintf(stderr, "korax-sim-plugin: %s=\"%.*s\": %s\n", variable,
               static_cast<int>(value.size()), value.data(), why.c_str());
  return false;
}

std::string quoted(std::string_view text) {
  return '"' + std::string(text) + '"';
}

// The variable's text; nullopt when it is unset or empty (the default holds).
std::optional<std::string> variable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  // Copied at once, because the storage getenv points to may change when the environment does.
  return std::string(value);
}

// A number variable in [0, maximum]; `range` says that range to the user.
template <typename T>
bool readNumberVariable(const char* name, T maximum, const char* range, T& target) {
  const auto text = variable(name);
  if (!text) return true;
  // Parsing first as 64 bits, without the range, tells the two errors apart: 300 for a one-byte
  // setting is a number, so it is reported as out of range, while text that is no number gets this
  // message. The target keeps its old value in both cases.
  if (!readNumber<std::uint64_t>(*text))
    return refuse(name, *text, "not a decimal or 0x-hexadecimal number");
  const auto value = readNumber<T>(*text, 0, maximum);
  if (!value) return refuse(name, *text, std::string("out of range (") + range + ")");
  target = *value;
  return true;
}

// The version is major × 0x10000 + minor, and the firmware reports each part in one byte.
bool readFirmwareVersion(std::uint32_t& version) {
  constexpr const char* kName = "KORAX_SIM_USB_FIRMWARE";
  if (!readNumberVariable<std::uint32_t>(kName, 0xFFFFFFFF, "0 to 0xFFFFFFFF", version))
    return false;
  // 0x50002 splits into major 5 and minor 2 and passes. 0x50102 has minor 0x102 = 258 and is
  // refused, although it lies inside the 32-bit range checked above.
  const std::uint32_t major = version >> 16, minor = version & 0xFFFF;
  if (major <= 0xFF && minor <= 0xFF) return true;
  // When both parts are too large, only the major one is named.
  const std::string part = major > 0xFF ? "major version " + std::to_string(major)
                                        : "minor version " + std::to_string(minor);
  return refuse(kName, *variable(kName),
                "the " + part +
                    " does not fit its byte (0 to 255); the version is major x 0x10000 + minor, "
                    "0x50002 for 5.2");
}

// The comparison is exact and case-sensitive, which is why readRomKind lists both 0xBF07 and
// 0xbf07.
bool isOneOf(std::string_view text, std::initializer_list<std::string_view> names) {
  return std::find(names.begin(), names.end(), text) != names.end();
}

// A variable naming one of two choices, each by any of its names.
bool readChoice(const char* name, std::initializer_list<std::string_view> first,
                std::initializer_list<std::string_view> second, const char* choices,
                bool& isFirst) {
  const auto text = variable(name);
  if (!text) return true;
  if (!isOneOf(*text, first) && !isOneOf(*text, second))
    return refuse(name, *text, std::string("not ") + choices);
  // The text is known to be in one of the two lists by now, so not being in the first means the
  // second. An unset variable never gets here, and isFirst keeps what the caller put in it.
  isFirst = isOneOf(*text, first);
  return true;
}

bool readRomKind(const char* name, RomChipKind& kind) {
  // Starts from the present kind, so that an unset variable writes the same kind back below.
  bool page = kind == RomChipKind::kPageWrite;
  if (!readChoice(name, {"page", "0xBF07", "0xbf07"}, {"sector", "0xBFB5", "0xbfb5"},
                  "page or sector", page))
    return false;
  kind = page ? RomChipKind::kPageWrite : RomChipKind::kSectorErase;
  return true;
}

// A number that may be absent: a worn ROM cell by its address, the moment of an unplug; unset:
// none.
bool readOptionalNumber(const char* name, std::uint32_t highest, const char* range,
                        std::optional<std::uint32_t>& cell) {
  // readNumberVariable returns true for an unset variable as well. Without this test, "unset"
  // would be stored as the number 0, a real cell address or moment, instead of leaving the option
  // as it was.
  if (!variable(name)) return true;
  std::uint32_t address = 0;
  if (!readNumberVariable<std::uint32_t>(name, highest, range, address)) return false;
  cell = address;
  return true;
}

bool readFifo(VirtualDeviceOptions& options) {
  // 0x100000 is 1,048,576 samples and 0x40000 is 262,144. Any other preset size counts as the
  // small FIFO and is stored as 0x40000, even when the variable is unset.
  bool large = options.fifoSamples == 0x100000;
  if (!readChoice("KORAX_SIM_FIFO", {"1M", "1048576"}, {"256K", "262144"}, "1M or 256K", large))
    return false;
  options.fifoSamples = large ? 0x100000 : 0x40000;
  return true;
}

// Whether a trigger is wired to the external-trigger input; absent unless said.
bool readExternalTrigger(VirtualDeviceOptions& options) {
  return readChoice("KORAX_SIM_EXTERNAL_TRIGGER", {"present"}, {"absent"}, "absent or present",
                    options.externalTriggerPresent);
}

bool readPciDriver(VirtualDeviceOptions& options) {
  bool nt = options.pciDriver == PciDriverForm::kNt;
  if (!readChoice("KORAX_SIM_PCI_DRIVER", {"nt"}, {"vxd"}, "nt or vxd", nt)) return false;
  options.pciDriver = nt ? PciDriverForm::kNt : PciDriverForm::kVxd;
  return true;
}

// A comma-separated list, with its empty entries ("a,,b", ",a", "a,") kept so they can be refused.
std::vector<std::string_view> entries(std::string_view list) {
  std::vector<std::string_view> items;
  for (std::size_t start = 0;;) {
    const std::size_t comma = list.find(',', start);
    // The items are views into the caller's text, which must outlive them. After the last comma
    // `comma` is npos, and substr cuts the huge length down to what remains.
    items.push_back(list.substr(start, comma - start));
    if (comma == std::string_view::npos) return items;
    // For "a," the next start equals the length of the list; find then gives npos and substr an
    // empty view, so the trailing empty entry is kept.
    start = comma + 1;
  }
}

// Refuses an empty entry of a list variable.
bool refuseEmptyEntry(const char* name, const std::string& text,
                      const std::vector<std::string_view>& items) {
  // Entries are counted from 1 for the user: in "a,,b" entry 2 is the empty one.
  for (std::size_t i = 0; i < items.size(); ++i)
    if (items[i].empty()) return refuse(name, text, "entry " + std::to_string(i + 1) + " is empty");
  return true;
}

bool readUsbDrivers(VirtualDeviceOptions& options) {
  constexpr const char* kName = "KORAX_SIM_USB_DRIVERS";
  const auto text = variable(kName);
  if (!text) return true;
  const auto items = entries(*text);
  if (!refuseEmptyEntry(kName, *text, items)) return false;
  // A list replaces the default drivers rather than adding to them, so "korax" alone switches the
  // generic driver off. Repeating a name is harmless, as it only sets the same flag again.
  options.koraxUsbDriver = options.genericUsbDriver = false;
  for (std::string_view item : items) {
    if (item == "korax")
      options.koraxUsbDriver = true;
    else if (item == "generic")
      options.genericUsbDriver = true;
    else
      return refuse(kName, *text, quoted(item) + " is not korax or generic");
  }
  return true;
}

// In the two-way choices the first list is the one that sets the flag to true, so "held" and
// "stalled" must stay ahead of "running". The I/O base is checked here on its own; whether each
// listed card fits above it is decided later, in portsFit.
bool readCommon(VirtualDeviceOptions& options) {
  return readPciDriver(options) && readExternalTrigger(options) &&
         readChoice("KORAX_SIM_USB_CPU", {"held"}, {"running"}, "running or held",
                    options.usbCpuHeld) &&
         readChoice("KORAX_SIM_SEQUENCER", {"stalled"}, {"running"}, "running or stalled",
                    options.sequencerStalled) &&
         readFirmwareVersion(options.usbFirmwareVersion) &&
         readNumberVariable<std::uint8_t>("KORAX_SIM_USB_BLOCKS", 0xFF, "0 to 255",
                                          options.usbBlockCount) &&
         readNumberVariable<std::uint32_t>("KORAX_SIM_USB_LATENCY", 1000000, "0 to 1000000",
                                           options.usbRequestMicroseconds) &&
         readNumberVariable<std::uint32_t>("KORAX_SIM_BUSY", 1000000, "0 to 1000000",
                                           options.busyMicroseconds) &&
         readNumberVariable<std::uint32_t>("KORAX_SIM_SERIAL", 0xFFFFFFFF, "0 to 0xFFFFFFFF",
                                           options.serialNumber) &&
         readNumberVariable<std::uint16_t>("KORAX_SIM_IO_BASE", kHighestIoBase, "0 to 0xFFF3",
                                           options.ioBase) &&
         readFifo(options) && readUsbDrivers(options) &&
         readRomKind("KORAX_SIM_PROGRAM_ROM", options.programRom) &&
         readRomKind("KORAX_SIM_PCI_ROM", options.pciRom) &&
         readOptionalNumber("KORAX_SIM_PROGRAM_ROM_WORN", 0x7FFF, "0 to 0x7FFF",
                            options.programRomWornCell) &&
         readOptionalNumber("KORAX_SIM_PCI_ROM_WORN", 0x7FFF, "0 to 0x7FFF",
                            options.pciRomWornCell) &&
         readOptionalNumber("KORAX_SIM_UNPLUG_AFTER", 86400000, "0 to 86400000 milliseconds",
                            options.unplugAfterMilliseconds);
}

// One entry of the device list: "pci:N", "dravik:N", or the kind alone for number 0.
bool readDevice(std::string_view item, const std::string& list, VirtualDeviceOptions& options) {
  constexpr const char* kName = "KORAX_SIM_DEVICES";
  const std::size_t colon = item.find(':');
  // Without a colon the length is npos and the whole item is the kind, so "pci" means the same as
  // "pci:0".
  const std::string_view kind = item.substr(0, colon);
  if (kind != "pci" && kind != "dravik")
    return refuse(kName, list, quoted(item) + " is not pci:N or dravik:N");
  options.kind = kind == "pci" ? DeviceKind::kPciCard : DeviceKind::kDravik;
  options.deviceNumber = 0;
  if (colon == std::string_view::npos) return true;
  const auto number = readNumber<unsigned>(item.substr(colon + 1), 0, kHighestDeviceNumber);
  if (!number) return refuse(kName, list, quoted(item) + ": the device number is not 0 to 9");
  options.deviceNumber = static_cast<int>(*number);
  return true;
}

// The cards' ports must stay below 0x10000: PCI card N answers at the I/O base + 16·N.
bool portsFit(const VirtualDeviceOptions& device, std::string_view item) {
  // Added up in 32 bits so that the sum can pass 0xFFFF without wrapping. Base 0xFFF3 with card 1
  // gives 0xFFF3 + 16 + 12 = 0x1000F, which is refused. The device must still hold the common
  // base; with its own offset already added, that offset would count twice.
  const std::uint32_t last = std::uint32_t{device.ioBase} +
                             kPciPortsApart * static_cast<std::uint32_t>(device.deviceNumber) +
                             VirtualDevice::kPortSpan;
  if (device.kind != DeviceKind::kPciCard || last <= 0xFFFF) return true;
  // The base may be the default, with no text typed by the user; the message then shows an empty
  // value.
  const auto base = variable("KORAX_SIM_IO_BASE");
  return refuse("KORAX_SIM_IO_BASE", base.value_or(""),
                "the ports of " + quoted(item) + " would pass 0xFFFF");
}

bool readDevices(const VirtualDeviceOptions& common, std::vector<VirtualDeviceOptions>& devices) {
  constexpr const char* kName = "KORAX_SIM_DEVICES";
  // Must be a named string that lives to the end of the function, since the items and the current
  // item are views into it.
  const std::string text = variable(kName).value_or("pci:0,dravik:0");
  const auto items = entries(text);
  if (!refuseEmptyEntry(kName, text, items)) return false;
  for (std::string_view item : items) {
    // A fresh copy for each entry, so that one card's shifted I/O base is not carried over to the
    // next.
    VirtualDeviceOptions options = common;
    if (!readDevice(item, text, options)) return false;
    // Kind and number together identify a device: "pci,pci:0" is refused as a duplicate, while
    // "pci:0,dravik:0" is accepted.
    for (const VirtualDeviceOptions& earlier : devices) {
      if (earlier.kind == options.kind && earlier.deviceNumber == options.deviceNumber)
        return refuse(kName, text, "the device of " + quoted(item) + " is listed twice");
    }
    if (!portsFit(options, item)) return false;
    // Follows portsFit, which needs the unshifted base and has made sure that a PCI card's sum
    // fits 16 bits. With base 0x300, pci:2 gets 0x320.
    options.ioBase =
        static_cast<std::uint16_t>(options.ioBase + kPciPortsApart * options.deviceNumber);
    devices.push_back(options);
  }
  return true;
}

}  // namespace

std::optional<PluginConfiguration> pluginConfigurationFromEnvironment() {
  VirtualDeviceOptions common;
  common.keepGroundTruth = false;  // a program may run for hours
  PluginConfiguration configuration;
  configuration.tracePath = variable("KORAX_SIM_TRACE").value_or("");
  common.traceEnabled = !configuration.tracePath.empty();
  // Created before the options are copied, so that the devices are given this one trace. It exists
  // even when tracing is off.
  common.trace = std::make_shared<platform::Trace>();
  if (!readCommon(common) || !readDevices(common, configuration.devices)) return std::nullopt;
  // Opened once everything else is accepted, so that a refused configuration leaves no file, and
  // a file that cannot be written is reported now rather than lost at exit.
  if (!configuration.tracePath.empty()) {
    // Mode "w" empties an existing file. After a failed fopen the pointer is null, and unique_ptr
    // does not call its deleter for null, so fclose is not reached.
    configuration.traceFile.reset(std::fopen(configuration.tracePath.c_str(), "w"));
    if (!configuration.traceFile) {
      refuse("KORAX_SIM_TRACE", configuration.tracePath,
             std::string("cannot write the file: ") + std::strerror(errno));
      return std::nullopt;
    }
  }
  return configuration;
}

}  // namespace korax::sim
