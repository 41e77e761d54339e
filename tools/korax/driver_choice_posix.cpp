/*
 * Turns --virtual or --usb into a plug-in path and puts it into this process's environment as
 * KORAX_DRIVER_PLUGIN. The path is worked out from the running executable's location, trying the
 * build tree before the installation. addDriverFlags binds the flags to a DriverChoice, the
 * command line is parsed, and useChosenDriver must then run before the library first opens a
 * device. With neither flag the environment is left as it was.
 */
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "tools/korax/commands.h"
#include "tools/korax/driver_choice.h"
#include "tools/korax/host_system.h"

namespace korax::cli {
namespace {

// A plug-in's places relative to the tool's directory, both given by the build: beside the tool in
// the build tree, and in the library's own directory of the installation (bin/../lib/korax).
struct PluginPlaces {
  const char* fromTool;
  const char* installed;
  const char* what;    // "the virtual device's plug-in"
  const char* target;  // the build target that makes it
};

constexpr PluginPlaces kVirtualDevice = {KORAX_SIM_PLUGIN_FROM_TOOL, KORAX_SIM_PLUGIN_INSTALLED,
                                         "the virtual device's plug-in", "korax-sim-plugin"};
constexpr PluginPlaces kUsb = {KORAX_USB_PLUGIN_FROM_TOOL, KORAX_USB_PLUGIN_INSTALLED,
                               "the libusb plug-in for the Dravik",
                               "korax-usb-plugin (it needs libusb-1.0-0-dev)"};

std::string pluginPath(const PluginPlaces& places, std::string& problem) {
  std::error_code error;
  // On Linux this link names the running executable, so the result depends neither on the current
  // directory nor on how the program was called.
  const std::filesystem::path tool = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) {
    problem = "cannot find this program's own path: " + error.message();
    return "";
  }
  std::string tried;
  for (const char* relative : {places.fromTool, places.installed}) {
    // Folds the ".." away in the text alone: /usr/bin with ../lib/korax/x.so becomes
    // /usr/lib/korax/x.so, which also reads better in the message below.
    const std::filesystem::path plugin = (tool.parent_path() / relative).lexically_normal();
    // With the error code passed, a missing file is simply false and the loop goes on to the next
    // place instead of throwing.
    if (std::filesystem::is_regular_file(plugin, error)) return plugin.string();
    tried += (tried.empty() ? "" : " nor at ") + plugin.string();
  }
  problem = std::string(places.what) + " is not at " + tried +
            " (it is built with the tool: cmake --build ... --target " + places.target + ")";
  return "";
}

}  // namespace

std::string virtualPluginPath(std::string& problem) {
  return pluginPath(kVirtualDevice, problem);
}

std::string usbPluginPath(std::string& problem) {
  return pluginPath(kUsb, problem);
}

void addDriverFlags(CLI::App& command, DriverChoice& choice) {
  auto* virtualFlag =
      command.add_flag("--virtual", choice.virtualDevice,
                       "use the virtual device built beside this program (no set-up needed)");
  // The exclusion makes the parser reject both flags together, so useChosenDriver never has to
  // rank them. The parser writes into `choice` later, so it must outlive the parse.
  command
      .add_flag("--usb", choice.usb,
                "use a real Dravik through libusb (the plug-in installed with this program)")
      ->excludes(virtualFlag);
}

int useChosenDriver(const DriverChoice& choice) {
  if (!choice.virtualDevice && !choice.usb) return 0;
  std::string problem;
  const std::string plugin = choice.usb ? usbPluginPath(problem) : virtualPluginPath(problem);
  if (plugin.empty()) return fail(problem);
  if (!setEnvironment("KORAX_DRIVER_PLUGIN", plugin.c_str()))
    return fail("cannot set KORAX_DRIVER_PLUGIN in this program's environment");
  return 0;
}

const char* virtualDeviceHint() {
  return "--virtual opens the virtual device built with korax, --usb a Dravik through libusb";
}

}  // namespace korax::cli
