// korax doctor on a POSIX host: the drivers come from the plug-in named by KORAX_DRIVER_PLUGIN,
// the platform identifier from KORAX_PLATFORM_ID.
#include <cinttypes>
#include <cstdio>
#include <string>

#include "korax_driver.h"
#include "platform/hosted_platform.h"
#include "tools/korax/doctor_environment.h"
#include "tools/korax/driver_choice.h"
#include "usb/usb_ids.h"

namespace korax::cli {
namespace {

// Where the release build puts the virtual device's plug-in, named when this tool finds none of
// its own (built beside it or installed with it).
constexpr const char* kVirtualDevicePlugin = "build/release/sim/korax-sim-plugin.so";

// Null when no hosted platform is active, and every caller checks for that before use. The pointer
// leads into the active platform's own configuration: nothing is copied here, and the caller must
// not free it.
const platform::EnvironmentReport* environmentReport() {
  const platform::HostedPlatform* hosted = platform::activeHostedPlatform();
  return hosted != nullptr ? &hosted->config().report : nullptr;
}

// Compares two spellings of the plug-in: `given` is the text of the setting and `path` the file
// reported. The setting is repeated in brackets only when the two differ, so the user can
// recognise their own value.
void reportPlugin(const platform::DriverPluginStatus& plugin) {
  if (plugin.given.empty()) {
    std::printf("plug-in\tnone (KORAX_DRIVER_PLUGIN not set): no driver is installed\n");
    return;
  }
  std::printf("plug-in\t%s", plugin.path.c_str());
  if (plugin.path != plugin.given) std::printf(" (KORAX_DRIVER_PLUGIN=%s)", plugin.given.c_str());
  if (plugin.loaded)
    std::printf("\nplug-in loads\tyes\n");
  else
    std::printf("\nplug-in loads\tno: %s\n", plugin.reason.c_str());
  // Zero means that no version is known, and the line is left out. The test does not depend on
  // `loaded`, so a plug-in that was turned down can still show its version beside the library's.
  if (plugin.abiVersion != 0)
    std::printf("plug-in ABI\tversion %" PRIu32 " (this library: %u)\n", plugin.abiVersion,
                KORAX_DRIVER_ABI_VERSION);
}

// The plug-in named is the libusb one (by its file name, wherever it lies).
bool usbPluginNamed(const platform::DriverPluginStatus& plugin) {
  const std::string name = "korax-usb-plugin.so";
  // The length is tested first: for a path shorter than the name the subtraction would wrap round
  // and compare would throw. For /opt/korax-usb-plugin.so, 24 characters against the name's 19,
  // the comparison starts at position 5 and matches.
  return plugin.path.size() >= name.size() &&
         plugin.path.compare(plugin.path.size() - name.size(), name.size(), name) == 0;
}

// Which USB devices the libusb plug-in takes for Draviks, and where that comes from.
void reportUsbIds() {
  std::string problem;
  const auto setting = usb::usbIdsInForce(problem);
  if (!setting) {
    std::printf("usb ids\tnone: %s\n", problem.c_str());
    return;
  }
  std::printf("usb ids\t");
  // The first id is recognised by its address, so that only the later ones get a space before
  // them. Each half is padded to four hex digits: vendor 0x12 with product 0xab prints as
  // 0012:00ab.
  for (const usb::UsbId& id : setting->ids)
    std::printf("%s%04x:%04x", &id == setting->ids.data() ? "" : " ", id.vendor, id.product);
  std::printf(" (%s)\n", setting->source.c_str());
}

}  // namespace

std::string platformIdSource() {
  const platform::EnvironmentReport* report = environmentReport();
  // No active hosted platform and an empty setting give the same answer, the default.
  return report == nullptr || report->platformIdText.empty()
             ? "the default (KORAX_PLATFORM_ID not set)"
             : "from KORAX_PLATFORM_ID=" + report->platformIdText;
}

void reportDriverSetUp() {
  const platform::EnvironmentReport* report = environmentReport();
  if (report == nullptr) return;
  reportPlugin(report->plugin);
  // Decided by the plug-in's path, not by whether it loaded, so the ids are listed for a libusb
  // plug-in that failed too. noDriverNameStep makes the same test and speaks of "the USB ids
  // above", so its text relies on this listing coming first.
  if (usbPluginNamed(report->plugin)) reportUsbIds();
  if (report->tracePath.empty())
    std::printf("trace\toff (KORAX_TRACE not set)\n");
  else if (!report->traceError.empty())
    std::printf("trace\tcannot write %s: %s\n", report->tracePath.c_str(),
                report->traceError.c_str());
  else
    std::printf("trace\t%s\n", report->tracePath.c_str());
}

const char* dravikForcedBy() {
  return "ForceDravik.on here or KORAX_FORCE_DRAVIK=yes";
}

// The missing setting is tested before the failed load, because the second message needs a path
// and a reason to quote. driverSetUpStep tests the same conditions in the same order: a problem
// here always has a step there, and an empty string here means an empty one there. A new case
// belongs in both.
std::string driverSetUpProblem() {
  const platform::EnvironmentReport* report = environmentReport();
  if (report == nullptr) return "";
  const platform::DriverPluginStatus& plugin = report->plugin;
  if (plugin.given.empty()) return "no driver plug-in: KORAX_DRIVER_PLUGIN is not set";
  if (!plugin.loaded)
    return "the driver plug-in " + plugin.path + " did not load: " + plugin.reason;
  return "";
}

std::string driverSetUpStep() {
  const platform::EnvironmentReport* report = environmentReport();
  if (report == nullptr) return "";
  std::string problem;
  std::string ours = virtualPluginPath(problem);
  // The lookup's problem text is dropped on purpose: this is only advice, so a plug-in that is not
  // found falls back to the release build's path instead of turning the hint into another error.
  if (ours.empty()) ours = kVirtualDevicePlugin;
  const std::string virtualDevice = "the virtual device is " + ours;
  if (report->plugin.given.empty())
    return "set KORAX_DRIVER_PLUGIN to the driver plug-in of your device (" + virtualDevice + ")";
  if (!report->plugin.loaded)
    return "make KORAX_DRIVER_PLUGIN name a plug-in that loads (see the reason above; " +
           virtualDevice + ")";
  return "";
}

std::string noDriverNameStep() {
  const platform::EnvironmentReport* report = environmentReport();
  // Without a report the general advice is given, since the USB advice makes sense only once the
  // libusb plug-in is known to be the one named.
  if (report != nullptr && usbPluginNamed(report->plugin))
    return "no Dravik with the USB ids above is plugged in: plug it in (lsusb lists what is "
           "there), or set KORAX_USB_IDS or the file usb-ids in the configuration folder to its "
           "ids (the README, \"A real Dravik on Linux\")";
  return "the plug-in has no device of these names: check its configuration (the virtual "
         "device's KORAX_SIM_DEVICES, see sim/README.md) or try another SELECTOR";
}

std::string accessStep() {
  return "a Dravik is plugged in but this user may not open it: install the udev rule that comes "
         "with korax (the Debian package puts it in /usr/lib/udev/rules.d/70-korax-dravik.rules), "
         "run sudo udevadm control --reload, and plug the device in again; a device with other "
         "USB ids needs a line of its own in that rule (the README, \"A real Dravik on Linux\")";
}

}  // namespace korax::cli
