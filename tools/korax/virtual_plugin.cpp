#include "tools/korax/virtual_plugin.h"

#include <filesystem>
#include <system_error>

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
  if (!std::filesystem::is_regular_file(plugin, error)) {
    problem = "the virtual device's plug-in is not at " + plugin.string() +
              " (it is built with the tool: cmake --build ... --target korax-sim-plugin)";
    return "";
  }
  return plugin.string();
}

}  // namespace korax::cli
