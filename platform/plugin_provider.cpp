/*
 * Turns the C operation table of a shared object into endpoints and port I/O. loadDriverPlugin
 * opens the object, asks its entry function for the table and checks the ABI version before it
 * builds a PluginProvider; the provider's open then wraps each endpoint the table returns in a
 * PluginEndpoint, which forwards calls to the table. Endpoints hold a bare pointer to that table,
 * so they must be destroyed before the provider, whose destructor closes the library.
 */
#include "platform/plugin_provider.h"

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <string>

namespace korax::platform {
namespace {

class PluginEndpoint final : public Endpoint {
 public:
  PluginEndpoint(const korax_driver_plugin_ops* ops, korax_driver_endpoint* endpoint)
      : ops_(ops), endpoint_(endpoint) {}
  // The wrapper owns the endpoint and gives it back through the table that opened it, so the
  // plug-in must still be loaded here.
  ~PluginEndpoint() override { ops_->close(endpoint_); }

  DriverResult control(std::uint32_t code, const void* in, std::uint32_t inLength, void* out,
                       std::uint32_t outLength) override {
    DriverResult r;
    // The table answers nonzero for success and fills the byte count and error through the
    // pointers; a field it leaves alone keeps its value from the fresh DriverResult.
    r.ok = ops_->control(endpoint_, code, in, inLength, out, outLength, &r.bytes, &r.error) != 0;
    return r;
  }
  DriverResult read(void* buffer, std::uint32_t length) override {
    DriverResult r;
    r.ok = ops_->read(endpoint_, buffer, length, &r.bytes, &r.error) != 0;
    return r;
  }
  DriverResult write(const void* buffer, std::uint32_t length) override {
    DriverResult r;
    r.ok = ops_->write(endpoint_, buffer, length, &r.bytes, &r.error) != 0;
    return r;
  }

 private:
  const korax_driver_plugin_ops* ops_;
  korax_driver_endpoint* endpoint_;
};

// dlerror's text, which names the file and the cause, or `fallback` when it has none.
std::string lastLoaderError(const std::string& fallback) {
  // Reading dlerror also clears it, so it is called once and the pointer kept.
  const char* why = dlerror();
  return why != nullptr ? why : fallback;
}

std::string absolutePath(const std::string& path) {
  if (path.empty() || path.front() == '/') return path;
  char directory[PATH_MAX];
  if (getcwd(directory, sizeof directory) == nullptr) return path;
  return std::string(directory) + "/" + path;
}

}  // namespace

PluginProvider::PluginProvider(const korax_driver_plugin_ops* ops, void* library)
    : ops_(ops), library_(library) {}

PluginProvider::~PluginProvider() {
  if (library_ != nullptr) dlclose(library_);
}

std::unique_ptr<Endpoint> PluginProvider::open(std::string_view name, std::uint32_t& error) {
  // A string_view need not end in a zero byte, but the table takes a C string.
  const std::string terminated(name);
  error = 0;
  korax_driver_endpoint* endpoint = ops_->open(ops_->context, terminated.c_str(), &error);
  if (endpoint == nullptr) {
    // A refusal without a code becomes file-not-found, so a null result always comes with a
    // nonzero error.
    if (error == 0) error = kErrorFileNotFound;
    return nullptr;
  }
  return std::make_unique<PluginEndpoint>(ops_, endpoint);
}

void PluginProvider::readWords(std::uint16_t port, std::uint16_t* words, std::uint32_t count) {
  // A missing function or a zero return sets all `count` words to 0xFFFF, overwriting any the
  // plug-in had already filled in.
  if (ops_->port_read == nullptr || ops_->port_read(ops_->context, port, words, count) == 0)
    std::fill_n(words, count, std::uint16_t{0xFFFF});
}

void PluginProvider::writeWords(std::uint16_t port, const std::uint16_t* words,
                                std::uint32_t count) {
  if (ops_->port_write != nullptr) ops_->port_write(ops_->context, port, words, count);
}

std::shared_ptr<PluginProvider> loadDriverPlugin(const std::string& path,
                                                 DriverPluginStatus& status) {
  status = DriverPluginStatus();
  status.given = path;
  status.path = absolutePath(path);
  void* library = dlopen(status.path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    status.reason = lastLoaderError("cannot load " + status.path);
    // The hint is added only when the path was made absolute and nothing exists there; a file that
    // exists but fails to load keeps just the loader's text.
    if (status.path != path && access(status.path.c_str(), F_OK) != 0)
      status.reason += " (a relative path is taken from the current directory)";
    return nullptr;
  }
  dlerror();  // clears any earlier error, so the one after dlsym is its own
  auto entry =
      reinterpret_cast<korax_driver_plugin_entry>(dlsym(library, KORAX_DRIVER_PLUGIN_SYMBOL));
  const korax_driver_plugin_ops* ops = entry != nullptr ? entry() : nullptr;
  // Recorded before the checks, so that a version mismatch can still be reported with its number.
  if (ops != nullptr) status.abiVersion = ops->abi_version;
  if (entry == nullptr)
    status.reason = lastLoaderError("no " KORAX_DRIVER_PLUGIN_SYMBOL " in " + status.path);
  else if (ops == nullptr)
    status.reason = KORAX_DRIVER_PLUGIN_SYMBOL
        "() offered no operation table (the plug-in "
        "refused its configuration)";
  else if (status.abiVersion != KORAX_DRIVER_ABI_VERSION)
    status.reason = "ABI version " + std::to_string(status.abiVersion) + ", this library speaks " +
                    std::to_string(KORAX_DRIVER_ABI_VERSION);
  // An empty reason means that the three checks above passed; otherwise the library is closed
  // here, as no provider exists to do it.
  if (!status.reason.empty()) {
    dlclose(library);
    return nullptr;
  }
  status.loaded = true;
  return std::make_shared<PluginProvider>(ops, library);
}

}  // namespace korax::platform
