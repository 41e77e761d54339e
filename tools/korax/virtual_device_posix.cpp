/*
 * Locates the virtual device's plug-in relative to the running executable and passes its path to
 * the library through the environment variable KORAX_DRIVER_PLUGIN. Without the flag the
 * environment stays untouched. A failed search comes back as an empty path plus a problem text,
 * which becomes the command's error message.
 */
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "tools/korax/commands.h"
#include "tools/korax/host_system.h"
#include "tools/korax/virtual_device.h"

namespace korax::cli {

// The plug-in's places relative to the tool's directory, both given by the build: beside the tool
// in the build tree, and in the library's own directory of the installation (bin/../lib/korax).
constexpr const char* kPluginFromTool[] = {KORAX_SIM_PLUGIN_FROM_TOOL, KORAX_SIM_PLUGIN_INSTALLED};

std::string virtualPluginPath(std::string& problem) {
  std::error_code error;
  // The link names the running executable itself, so the result depends neither on the working
  // directory nor on how the tool was started.
  const std::filesystem::path tool = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) {
    problem = "cannot find this program's own path: " + error.message();
    return "";
  }
  std::string tried;
  for (const char* relative : kPluginFromTool) {
    // Normalising only edits the text: /opt/bin joined with ../lib/korax/x.so becomes
    // /opt/lib/korax/x.so, which also reads better in the message.
    const std::filesystem::path plugin = (tool.parent_path() / relative).lexically_normal();
    // The first place that holds a regular file wins. With the error argument, a missing file
    // yields false instead of an exception, and the next place is tried.
    if (std::filesystem::is_regular_file(plugin, error)) return plugin.string();
    tried += (tried.empty() ? "" : " nor at ") + plugin.string();
  }
  problem = "the virtual device's plug-in is not at " + tried +
            " (it is built with the tool: cmake --build ... --target korax-sim-plugin)";
  return "";
}

void addVirtualFlag(CLI::App& command, bool& flag) {
  command.add_flag("--virtual", flag,
                   "use the virtual device built beside this program (no set-up needed)");
}

int useVirtualDevice(bool flag) {
  if (!flag) return 0;
  std::string problem;
  const std::string plugin = virtualPluginPath(problem);
  if (plugin.empty()) return fail(problem);
  if (!setEnvironment("KORAX_DRIVER_PLUGIN", plugin.c_str()))
    return fail("cannot set KORAX_DRIVER_PLUGIN in this program's environment");
  return 0;
}

const char* virtualDeviceHint() {
  return "--virtual opens the virtual device built with korax";
}

}  // namespace korax::cli
