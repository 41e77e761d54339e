/*
 * Finds the virtual device's plug-in at one fixed place relative to the running executable and
 * exports its path as KORAX_DRIVER_PLUGIN when --virtual is given. An empty path signals failure,
 * with the reason left in the problem string for the caller to print.
 */
#include "tools/korax/virtual_plugin.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "tools/korax/commands.h"

namespace korax::cli {

// KORAX_SIM_PLUGIN_FROM_TOOL: the plug-in's path relative to the tool's directory in the build
// tree, given by the build.
std::string virtualPluginPath(std::string& problem) {
  std::error_code error;
  const std::filesystem::path tool = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) {
    problem = "cannot find this program's own path: " + error.message();
    return "";
  }
  const std::filesystem::path plugin =
      (tool.parent_path() / KORAX_SIM_PLUGIN_FROM_TOOL).lexically_normal();
  // The error argument keeps a missing file from throwing; it counts as not found, and the full
  // path tried goes into the message.
  if (!std::filesystem::is_regular_file(plugin, error)) {
    problem = "the virtual device's plug-in is not at " + plugin.string() +
              " (it is built with the tool: cmake --build ... --target korax-sim-plugin)";
    return "";
  }
  return plugin.string();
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
  // The final 1 replaces a value already in the environment, so --virtual wins over a plug-in set
  // by the user.
  setenv("KORAX_DRIVER_PLUGIN", plugin.c_str(), 1);
  return 0;
}

}  // namespace korax::cli
