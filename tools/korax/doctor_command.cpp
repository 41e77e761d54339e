// korax doctor [--virtual|--usb] [SELECTOR]: one report for a program that cannot reach its device.
// It follows the library's own steps: the platform and where its identifier came from, the driver
// set-up (on POSIX hosts the plug-in and why it did or did not load), the driver names an open
// tries and which answers, then for each device that opens what it says about itself. The last line
// says what to do next when none answered.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "api/device_record.h"
#include "korax.h"
#include "platform/endpoint.h"
#include "platform/platform.h"
#include "protocol/driver_codes.h"
#include "tools/korax/commands.h"
#include "tools/korax/device_list.h"
#include "tools/korax/device_session.h"
#include "tools/korax/doctor_environment.h"
#include "tools/korax/driver_choice.h"
#include "tools/korax/number_option.h"
#include "transport/device_info.h"
#include "transport/device_names.h"
#include "transport/open_device.h"
#include "transport/register_transport.h"

namespace korax::cli {
namespace {

// The first firmware that answers every request the library sends (KORAX_StartUSBDC needs it).
constexpr std::uint32_t kNewestFirmware = 0x70000;
// These are compared with bits 4 to 10 of the status word, after reportStatusWord has shifted them
// down.
constexpr int32_t kLoaderSignature = 60;
constexpr int32_t kInterfaceSignature = 59;
constexpr int32_t kNoLogicSignature = 0x7F;  // an unconfigured FPGA reads all ones

// How far one selector got, worst first.
enum class Outcome { kNoName, kUnreachable, kNameAnswered, kDeviceAnswered };

// What the report learned over all selectors.
struct Findings {
  // Raised with std::max over the selectors, so the order of the Outcome values is part of the
  // logic: a new value must stand at its rank.
  Outcome best = Outcome::kNoName;
  // With several selectors examined, the last reason found is the one kept.
  std::string unreachable;      // why the platform cannot reach a device asked for
  // Stays set even if a later name answers; nextStep uses it only when no name did.
  bool accessDenied = false;    // a driver name that is there refused this user
  bool silentFirmware = false;  // a Dravik's driver answered, its firmware did not
};

// The Win32 code ERROR_ACCESS_DENIED.
constexpr std::uint32_t kErrorAccessDenied = 5;

const char* platformMeaning(std::uint32_t id) {
  switch (id) {
    case platform::kPlatformWin32s:
      return "direct port access (Win32s)";
    case platform::kPlatformWindows9x:
      return "the Windows 95/98 drivers";
    case platform::kPlatformNt:
      return "the NT drivers";
    default:
      return "no back-end: every open fails";
  }
}

// No value means that the version query itself failed, and no open is then tried for the selectors
// examined. An unknown but readable number is still returned, so that unreachable() can explain it
// for each selector.
std::optional<std::uint32_t> reportPlatform() {
  const std::string source = platformIdSource();
  std::uint32_t id = 0;
  if (!platform::active().versionPlatformId(id)) {
    std::printf("platform\tunknown: the version query fails, %s is no number\n", source.c_str());
    return std::nullopt;
  }
  std::printf("platform\t%" PRIu32 ", %s, %s\n", id, platformMeaning(id), source.c_str());
  return id;
}

std::string lastErrorMeaning(std::uint32_t error) {
  switch (error) {
    case platform::kErrorFileNotFound:
      return "not found";
    case platform::kErrorSharingViolation:
      return "held by another program";
    case platform::kErrorBusy:
      return "busy";
    case kErrorAccessDenied:
      return "there, but this user may not open it";
    default:
      return "refused";
  }
}

// The driver's own description of itself and the device behind the handle (a USB back-end says
// where the device is plugged in), when its version answer has one.
void reportDriver(platform::Handle handle, bool dravik) {
  VersionRecord version{};
  std::uint32_t returned = 0;
  // The description line is an extra: a driver that refuses the request or leaves the text empty
  // prints nothing, and the probe still counts as answered. The record starts zeroed, so an
  // untouched description reads as empty.
  if (!platform::active().deviceControl(handle, dravik ? kUsbVersion : kPciVersion, nullptr, 0,
                                        &version, sizeof version, &returned) ||
      version.description[0] == '\0')
    return;
  // The text comes from the driver and may fill the whole array, so the last byte is made a
  // terminator before printf reads it.
  version.description[sizeof version.description - 1] = '\0';
  std::printf("  driver\t%s (version %" PRId32 ".%" PRId32 ")\n", version.description,
              version.major, version.minor);
}

// Opens each name as the library would, in order, until one answers.
Outcome probeNames(const std::vector<DriverName>& names, platform::OpenMode mode, bool dravik,
                   Findings& findings) {
  auto& os = platform::active();
  for (const DriverName& name : names) {
    const platform::Handle handle = os.createFile(name.name.c_str(), mode);
    if (handle != platform::kInvalidHandle) {
      std::printf("  driver name\t%s: answers%s\n", name.name.c_str(),
                  name.genericUsb ? " (the generic EZ-USB driver)" : "");
      reportDriver(handle, dravik);
      // The probe's handle is given back before reportOpen opens the same device through the
      // library.
      os.closeHandle(handle);
      return Outcome::kNameAnswered;
    }
    // Read straight after the failed open, before another call can replace the value.
    const std::uint32_t error = os.lastError();
    if (error == kErrorAccessDenied) findings.accessDenied = true;
    std::printf("  driver name\t%s: %s (last error %" PRIu32 ")\n", name.name.c_str(),
                lastErrorMeaning(error).c_str(), error);
  }
  return Outcome::kNoName;
}

// Why this platform cannot reach the device at all, or null.
const char* unreachable(std::uint32_t platformId, int32_t type, int32_t number) {
  // The tests run from the widest cause to the narrowest, and the first match is the advice given.
  // On platform 1, PCI card 3 passes all of them, while Dravik 0 stops at the third. This first
  // test relies on kPlatformNt being the highest known identifier.
  if (platformId > platform::kPlatformNt)
    return "no back-end for this platform: set KORAX_PLATFORM_ID to 0, 1 or 2, or unset it";
  if (type > 1) return "use a selector of type 0 (PCI card) or 1 (Dravik)";
  if (type == 1 && platformId != platform::kPlatformNt)
    return "the Dravik is reached only through the NT drivers: set KORAX_PLATFORM_ID to 2 or unset "
           "it";
  if (platformId == platform::kPlatformWin32s && number != 0)
    return "direct port access reaches only PCI card 0: set KORAX_PLATFORM_ID to 1 or 2";
  return nullptr;
}

Outcome reportNames(std::uint32_t platformId, bool dravik, int32_t number, Findings& findings) {
  // With ports there is no name to probe, so this path reports kNameAnswered without having opened
  // anything. Returning kNoName would make reportSelector skip the open, the only real test on
  // this platform.
  if (platformId == platform::kPlatformWin32s) {
    std::printf("  ports\tdirect port access, no driver name (nothing there reads 0xFFFF)\n");
    return Outcome::kNameAnswered;
  }
  // The marker matters for a Dravik only; a PCI card's names are listed without looking for it.
  const bool generic = dravik && markerFileExists(kTestDravikMarker);
  return probeNames(driverNamesToTry(platformId, dravik, number, generic),
                    platformId == platform::kPlatformNt ? platform::OpenMode::kDriverUnbuffered
                                                        : platform::OpenMode::kDriverDeleteOnClose,
                    dravik, findings);
}

void reportCard(DeviceSession& card) {
  if (std::uint32_t serial = 0; card.serialNumber(serial) == KORAX_SUCCESS)
    std::printf("  serial number\t%" PRIu32 "\n", serial);
  else
    std::printf("  serial number\tthe card ROM does not answer\n");
}

// Asks for everything in one request, so a failure gives one line with its status in place of the
// firmware, block count and serial number.
void reportDravik(DeviceRecord* record) {
  int32_t blockCount = 0, version = 0, serial = 0;
  const int32_t status = KORAX_GetUSBInfo(record, nullptr, &blockCount, &version, &serial);
  if (status != KORAX_SUCCESS) {
    std::printf("  USB interface\t%s\n", statusText(status).c_str());
    return;
  }
  // The major version is in the upper 16 bits and the minor in the lower: 0x60001 prints as 6.1
  // and, being below 0x70000, gets the note about an older version.
  std::printf("  firmware\t%" PRId32 ".%" PRId32 " (0x%05" PRIX32 ")", version >> 16,
              version & 0xFFFF, static_cast<uint32_t>(version));
  if (static_cast<std::uint32_t>(version) < kNewestFirmware)
    std::printf(", older than 7.0: KORAX_Initialize updates it from a newer KORAX.U2F");
  // The leading newline ends the firmware line, which was left open for that note.
  std::printf("\n  block count\t%" PRId32 " (%" PRId32 "-byte bulk blocks)\n", blockCount,
              usbBlockBytes(blockCount));
  std::printf("  serial number\t%" PRIu32 "\n", static_cast<uint32_t>(serial));
}

const char* signatureMeaning(int32_t signature) {
  switch (signature) {
    case kLoaderSignature:
      return "the loader logic";
    case kInterfaceSignature:
      return "the acquisition logic";
    case kNoLogicSignature:
      return "no logic: the FPGA is not configured (KORAX_Initialize loads it)";
    default:
      return "unknown logic";
  }
}

// The status word, as the signature read of a register-path device takes it, and the time of the
// read that fetches it.
void reportStatusWord(DeviceRecord* record) {
  int32_t word = 0;
  // The write to the command port selects what the data port returns next, so it must come before
  // the read. If it fails, the read is skipped and its status is the one reported.
  int32_t status = writeRegister(record, record->commandPort, kSelectStatusWord);
  // The clock starts after the select write, so the time printed covers the read alone.
  const auto start = std::chrono::steady_clock::now();
  if (status == KORAX_SUCCESS) status = readRegister(record, record->dataPort, &word);
  const auto took = std::chrono::steady_clock::now() - start;
  if (status != KORAX_SUCCESS) {
    std::printf("  status word\t%s\n", statusText(status).c_str());
    return;
  }
  // Seven bits, from bit 4 up: 0x03C0 gives 60, the loader logic, and 0xFFFF gives 0x7F, the value
  // of an FPGA with no logic.
  const int32_t signature = (word >> 4) & 0x7F;
  std::printf("  status word\t0x%04" PRIX32 " (%s)\n", static_cast<uint32_t>(word),
              (word & kStatusReady) != 0 ? "ready bit set" : "ready bit clear: busy");
  std::printf("  signature\t%" PRId32 ", %s\n", signature, signatureMeaning(signature));
  std::printf("  driver operation\t%.1f us (the status word's read)\n",
              std::chrono::duration<double, std::micro>(took).count());
}

// Called only once a name has answered or ports are used, so a failed open still ranks as
// kNameAnswered. The session closes its record on either return.
Outcome reportOpen(int32_t selector, Findings& findings) {
  DeviceSession device;
  if (const int32_t status = device.open(selector); status != KORAX_SUCCESS) {
    std::printf("  open\tstatus %" PRId32 ": %s\n", status, statusText(status).c_str());
    // Remembered apart from the outcome, because this status has its own remedy in nextStep:
    // loading the firmware.
    if (status == KORAX_ERROR_DRAVIK_COMMUNICATION) findings.silentFirmware = true;
    return Outcome::kNameAnswered;
  }
  DeviceRecord* record = device.record();
  std::printf("  device\t%s\n", deviceName(record->isUsb, record->deviceNumber).c_str());
  if (record->isUsb == 1)
    reportDravik(record);
  else
    reportCard(device);
  reportStatusWord(record);
  return Outcome::kDeviceAnswered;
}

Outcome reportSelector(int32_t selector, std::optional<std::uint32_t> platformId,
                       Findings& findings) {
  // Only this local type changes when a marker or the registry forces the Dravik. PCI selector 3
  // is then checked and probed as Dravik 3, while reportOpen still gets the selector as it was
  // asked for, leaving the library to apply the forcing itself.
  int32_t type = selectorType(selector);
  const int32_t number = selectorNumber(selector);
  std::printf("\n%s\n", selectorName(selector).c_str());
  if (type != 1 && (markerFileExists(kForceDravikMarker) || registryForcesDravik())) {
    std::printf("  forced\tto the Dravik (%s)\n", dravikForcedBy());
    type = 1;
  }
  if (!platformId) {
    std::printf("  open\tnot tried: no platform\n");
    return Outcome::kNoName;
  }
  // Checked before any name is probed, so that a combination the platform cannot serve is reported
  // with its reason and not as a list of names that were not found.
  if (const char* why = unreachable(*platformId, type, number)) {
    std::printf("  reach\tnone: %s\n", why);
    findings.unreachable = why;
    return Outcome::kUnreachable;
  }
  // An open is worth trying only if a name answered; otherwise the lines printed for each name
  // already show why it would fail.
  const Outcome names = reportNames(*platformId, type == 1, number, findings);
  if (names == Outcome::kNoName) {
    std::printf("  open\tnot tried: no driver answers\n");
    return names;
  }
  return reportOpen(selector, findings);
}

// Used when no device answered. The causes are tried in order and the first that fits is the one
// piece of advice printed, so a more specific cause must stay above a more general one.
std::string nextStep(std::optional<std::uint32_t> platformId, const Findings& findings) {
  if (!platformId || *platformId > platform::kPlatformNt)
    return "set KORAX_PLATFORM_ID to 0, 1 or 2, or unset it (2, the NT drivers, is the default)";
  // A refused name counts only if no name answered at all. Once one has, permissions are not what
  // stops the open.
  if (findings.accessDenied && findings.best < Outcome::kNameAnswered) return accessStep();
  // Must come before the next test, which has the same outcome and would otherwise hide the advice
  // to load firmware.
  if (findings.best == Outcome::kNameAnswered && findings.silentFirmware)
    return "the Dravik's firmware does not answer (a device with no firmware yet, or one left "
           "held in reset by a failed download): load it with korax firmware load FILE.hex "
           "SELECTOR";
  if (findings.best == Outcome::kNameAnswered)
    return "the driver answers but the device does not: check that it is powered, connected and "
           "held by no other program";
  // A driver set-up problem goes before the reason kept from unreachable(); an empty step means
  // that the set-up has nothing to advise.
  if (std::string step = driverSetUpStep(); !step.empty()) return step;
  if (findings.best == Outcome::kUnreachable) return findings.unreachable;
  return noDriverNameStep();
}

// The selector asked for; else every device that answers; else the first PCI card and Dravik, to
// show why neither does.
std::vector<int32_t> selectorsToExamine(std::optional<int32_t> selector) {
  // A selector given by the user is examined as it is, without the search and without the
  // "devices" line.
  if (selector) return {*selector};
  const std::vector<FoundDevice> found = findDevices();
  std::printf("devices\t%s\n", deviceNames(found).c_str());
  // With nothing found, one selector of each kind is still examined, so the report shows the names
  // tried and the errors they gave instead of ending at "none".
  if (found.empty()) return {KORAX_SELECTOR_PCI(0), KORAX_SELECTOR_DRAVIK(0)};
  std::vector<int32_t> selectors;
  for (const FoundDevice& device : found) selectors.push_back(device.selector);
  return selectors;
}

int runDoctor(std::optional<int32_t> selector, const DriverChoice& driver) {
  // The driver choice comes first because the platform report, the search and each open below use
  // whatever the library points at. A failure here ends the run with the exit code it returned.
  if (const int failed = useChosenDriver(driver); failed != 0) return failed;
  const auto platformId = reportPlatform();
  reportDriverSetUp();

  Findings findings;
  for (const int32_t each : selectorsToExamine(selector))
    findings.best = std::max(findings.best, reportSelector(each, platformId, findings));

  std::printf("\n");
  // One device that answers is enough for exit code 0, even if another selector failed; the lines
  // for that one still tell why.
  if (findings.best == Outcome::kDeviceAnswered) {
    std::printf("result\ta device answered\n");
    return 0;
  }
  std::printf("result\tno device answered\nnext\t%s\n", nextStep(platformId, findings).c_str());
  return 1;
}

}  // namespace

void addDoctorCommand(CLI::App& korax, int& exitCode) {
  CLI::App* command = korax.add_subcommand(
      "doctor",
      "report why a program can or cannot reach a device: platform, driver plug-in, driver names, "
      "and what each device found answers (without SELECTOR: every device korax list finds, or the "
      "first PCI card and Dravik when none answers)");
  // The parser writes into these values after this function has returned, so they live on the heap
  // and the callback's copies of the pointers keep them alive.
  auto selector = std::make_shared<int32_t>(0);
  CLI::Option* given = command->add_option("SELECTOR", *selector, "the device to diagnose")
                           ->transform(number<int32_t>(0, INT32_MAX));
  auto driver = std::make_shared<DriverChoice>();
  addDriverFlags(*command, *driver);
  command->callback([selector, given, driver, &exitCode] {
    // Whether SELECTOR was given is taken from the option's count, not from its value: 0 is both
    // the default and the selector of PCI card 0. Without it, runDoctor gets no value and searches
    // for devices.
    exitCode =
        runDoctor(given->count() > 0 ? std::optional<int32_t>(*selector) : std::nullopt, *driver);
  });
}

}  // namespace korax::cli
