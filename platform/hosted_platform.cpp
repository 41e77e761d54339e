#include "platform/hosted_platform.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>

#include "common/strict_number.h"
#include "platform/plugin_provider.h"
#include "platform/text.h"
#include "platform/tracing_endpoint.h"
#if defined(_WIN32)
#include "platform/win32_platform.h"
#endif

namespace korax::platform {
namespace {

thread_local std::uint32_t tLastError = 0;

bool isDriverDeviceName(std::string_view name) {
  return name.rfind("\\\\.\\", 0) == 0;
}

// Copies `text` the way GetCurrentDirectoryA answers: its length, or the size it needs.
std::uint32_t answerDirectory(const std::string& text, char* buffer, std::uint32_t size) {
  if (text.empty()) return 0;
  if (buffer == nullptr || text.size() + 1 > size)
    return static_cast<std::uint32_t>(text.size() + 1);
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  return static_cast<std::uint32_t>(text.size());
}

std::string realCurrentDirectory() {
  char path[PATH_MAX];
  return getcwd(path, sizeof path) != nullptr ? std::string(path) : std::string();
}

const char* environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : nullptr;
}

// The configured providers and ports as one provider and one port endpoint: the first provider
// that knows a name opens it, and a port goes to the attachment that claims it.
class AttachedDrivers final : public EndpointProvider, public PortEndpoint {
 public:
  explicit AttachedDrivers(const HostedConfig& config) : config_(config) {}

  std::unique_ptr<Endpoint> open(std::string_view name, std::uint32_t& error) override {
    error = kErrorFileNotFound;
    if (!isDriverDeviceName(name)) return nullptr;
    for (const auto& provider : config_.providers) {
      std::uint32_t providerError = 0;
      if (auto endpoint = provider->open(name, providerError)) return endpoint;
      // A provider that knows the device but refuses it (busy, sharing) speaks for it.
      if (providerError != kErrorFileNotFound) error = providerError;
    }
    return nullptr;
  }

  void readWords(std::uint16_t port, std::uint16_t* words, std::uint32_t count) override {
    if (PortEndpoint* endpoint = claimant(port))
      endpoint->readWords(port, words, count);
    else
      std::fill_n(words, count, std::uint16_t{0xFFFF});  // nothing answers: the bus floats high
  }

  void writeWords(std::uint16_t port, const std::uint16_t* words, std::uint32_t count) override {
    if (PortEndpoint* endpoint = claimant(port)) endpoint->writeWords(port, words, count);
  }

 private:
  PortEndpoint* claimant(std::uint16_t port) const {
    for (const PortAttachment& attachment : config_.ports) {
      if (port >= attachment.base && port - attachment.base < attachment.span)
        return attachment.endpoint.get();
    }
    return nullptr;
  }

  const HostedConfig& config_;
};

// KORAX_TRACE: the file is opened at start, so one that cannot be written is known before any
// driver operation (and reported by korax doctor; the library itself stays silent).
void openTrace(HostedConfig& config) {
  const char* path = environment("KORAX_TRACE");
  if (path == nullptr) return;
  config.report.tracePath = path;
  std::FILE* file = std::fopen(path, "we");
  if (file == nullptr) {
    config.report.traceError = std::strerror(errno);
    return;
  }
  config.trace = std::make_shared<Trace>(file);
}

void attachPlugin(HostedConfig& config) {
  DriverPluginStatus& status = config.report.plugin;
  std::shared_ptr<PluginProvider> provider;
  if (const char* path = environment("KORAX_DRIVER_PLUGIN")) {
#if defined(_WIN32)
    status.given = path;
    status.reason = "driver plug-ins are not loaded on Windows";
#else
    provider = loadDriverPlugin(path, status);
#endif
  }
  if (config.trace) config.trace->add(describePlugin(status));
  // A plug-in that does not load leaves no endpoint: opening then reports "not installed".
  if (!provider) return;
  config.providers.push_back(provider);
  config.ports.push_back({0, 0xFFFF, provider});
}

}  // namespace

HostedConfig HostedConfig::fromEnvironment() {
  HostedConfig config;
  if (const char* id = environment("KORAX_PLATFORM_ID")) {
    config.report.platformIdText = id;
    config.platformId = readNumber<std::uint32_t>(id);
  }
  if (const char* force = environment("KORAX_FORCE_DRAVIK"))
    config.registry.push_back({kKoraxRegistryKey, kForceDravikValue, force});
  if (const char* koraxConfig = environment("KORAX_CONFIG"))
    config.registry.push_back({kKoraxRegistryKey, kKoraxConfigValue, koraxConfig});
  if (const char* base = environment("KORAX_IO_PORT_ADDRESS")) {
    // A port address: 16 bits.
    if (const auto value = readNumber<std::uint16_t>(base)) config.ioPortAddress = *value;
  }
  if (const char* system = environment("KORAX_SYSTEM_DIRECTORY")) config.systemDirectory = system;
  openTrace(config);
  attachPlugin(config);
  return config;
}

HostedPlatform::HostedPlatform(HostedConfig config) : config_(std::move(config)) {
  if (!config_.clock) config_.clock = std::make_shared<RealClock>();
  auto attached = std::make_shared<AttachedDrivers>(config_);
  if (config_.trace) {
    auto traced = std::make_shared<TracingProvider>(attached, attached, config_.trace);
    drivers_ = traced;
    ports_ = traced;
  } else {
    drivers_ = attached;
    ports_ = attached;
  }
  invalidHandle_ = invalidHandleEndpoint(config_.trace);
}

HostedPlatform::~HostedPlatform() = default;

void HostedPlatform::chargeDriverCall() {
  if (config_.driverCallMicroseconds != 0) config_.clock->charge(config_.driverCallMicroseconds);
}

bool HostedPlatform::versionPlatformId(std::uint32_t& platformId) {
  if (!config_.platformId) {
    tLastError = kErrorInvalidParameter;
    return false;
  }
  platformId = *config_.platformId;
  return true;
}

Handle HostedPlatform::createFile(const char* name, OpenMode) {
  chargeDriverCall();
  std::uint32_t error = kErrorFileNotFound;
  if (name != nullptr) {
    if (auto endpoint = drivers_->open(name, error)) {
      std::lock_guard lock(handlesMutex_);
      const std::uintptr_t handle = nextHandle_++;
      if (handle - kFirstHandle < kQuickHandles)
        quickHandles_[handle - kFirstHandle].store(endpoint.get(), std::memory_order_release);
      handles_.emplace(handle, std::move(endpoint));
      return reinterpret_cast<Handle>(handle);
    }
  }
  tLastError = error;
  return kInvalidHandle;
}

// The acquisition loop makes a few driver calls per call into the library: the first handles are
// found without the lock. A handle value is never given out twice, so its slot names it alone.
Endpoint* HostedPlatform::endpointOf(Handle handle) {
  const std::uintptr_t quick = reinterpret_cast<std::uintptr_t>(handle) - kFirstHandle;
  if (quick < kQuickHandles) return quickHandles_[quick].load(std::memory_order_acquire);
  std::lock_guard lock(handlesMutex_);
  const auto found = handles_.find(reinterpret_cast<std::uintptr_t>(handle));
  return found == handles_.end() ? nullptr : found->second.get();
}

// One driver operation on an open handle: charged to the clock, its failure kept as last error.
// A template, not std::function: a driver call must not allocate.
template <typename Call>
DriverResult HostedPlatform::callEndpoint(Handle handle, Call&& call) {
  chargeDriverCall();
  Endpoint* endpoint = endpointOf(handle);
  const DriverResult result = call(endpoint != nullptr ? *endpoint : *invalidHandle_);
  if (!result.ok) tLastError = result.error;
  return result;
}

bool HostedPlatform::deviceControl(Handle handle, std::uint32_t code, const void* in,
                                   std::uint32_t inLength, void* out, std::uint32_t outLength,
                                   std::uint32_t* returned) {
  const DriverResult result = callEndpoint(handle, [&](Endpoint& endpoint) {
    return endpoint.control(code, in, inLength, out, outLength);
  });
  // A failed call leaves the caller's count alone unless the driver reported one.
  if (returned != nullptr && (result.ok || result.bytes != 0)) *returned = result.bytes;
  return result.ok;
}

bool HostedPlatform::readFile(Handle handle, void* buffer, std::uint32_t length,
                              std::uint32_t* done) {
  const DriverResult result =
      callEndpoint(handle, [&](Endpoint& endpoint) { return endpoint.read(buffer, length); });
  if (done != nullptr) *done = result.bytes;
  return result.ok;
}

bool HostedPlatform::writeFile(Handle handle, const void* buffer, std::uint32_t length,
                               std::uint32_t* done) {
  const DriverResult result =
      callEndpoint(handle, [&](Endpoint& endpoint) { return endpoint.write(buffer, length); });
  if (done != nullptr) *done = result.bytes;
  return result.ok;
}

bool HostedPlatform::closeHandle(Handle handle) {
  std::unique_ptr<Endpoint> closing;
  {
    std::lock_guard lock(handlesMutex_);
    const auto found = handles_.find(reinterpret_cast<std::uintptr_t>(handle));
    if (found == handles_.end()) {
      tLastError = kErrorInvalidHandle;
      return false;
    }
    closing = std::move(found->second);
    handles_.erase(found);
    const std::uintptr_t quick = reinterpret_cast<std::uintptr_t>(handle) - kFirstHandle;
    if (quick < kQuickHandles) quickHandles_[quick].store(nullptr, std::memory_order_release);
  }
  return true;  // the endpoint closes as `closing` goes out of scope, outside the lock
}

std::uint32_t HostedPlatform::lastError() {
  return tLastError;
}

std::uint32_t HostedPlatform::tickCount() {
  return config_.clock->tickCountMilliseconds();
}

void HostedPlatform::sleep(std::uint32_t milliseconds) {
  config_.clock->sleepMicroseconds(std::uint64_t{milliseconds} * 1000);
}

std::uint32_t HostedPlatform::currentDirectory(char* buffer, std::uint32_t size) {
  const std::string directory =
      config_.currentDirectory.empty() ? realCurrentDirectory() : config_.currentDirectory;
  return answerDirectory(directory, buffer, size);
}

std::uint32_t HostedPlatform::systemDirectory(char* buffer, std::uint32_t size) {
  return answerDirectory(config_.systemDirectory, buffer, size);
}

// A Windows-style path as a host path: backslashes separate, and a relative path lies below the
// configured current directory (the process's own when none is configured), as it would on Windows.
std::string HostedPlatform::hostPath(const char* path) const {
  std::string local(path);
  std::replace(local.begin(), local.end(), '\\', '/');
  // A rooted path ("/x"; on Windows also "C:/x") is taken as it is.
  if (local.empty() || std::filesystem::path(local).has_root_directory() ||
      config_.currentDirectory.empty())
    return local;
  std::string directory = config_.currentDirectory;
  std::replace(directory.begin(), directory.end(), '\\', '/');
  return directory + "/" + local;
}

bool HostedPlatform::fileExists(const char* path) {
  if (path == nullptr) return false;
  struct stat info {};
  return ::stat(hostPath(path).c_str(), &info) == 0;
}

bool HostedPlatform::isDirectory(const char* path) {
  if (path == nullptr) return false;
  struct stat info {};
  return ::stat(hostPath(path).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

int HostedPlatform::profileInt(const char* section, const char* key, int defaultValue) {
  if (section != nullptr && key != nullptr && equalsIgnoringCase(section, "KORAX") &&
      equalsIgnoringCase(key, "IoPortAddress") && config_.ioPortAddress)
    return *config_.ioPortAddress;
  return defaultValue;
}

// long has 64 bits here and 32 on Windows: %lX gets the number's 32 bits, as there.
int HostedPlatform::formatNumber(char* buffer, const char* format, std::int32_t number) {
  if (std::strstr(format, "%lX") != nullptr)
    return std::snprintf(buffer, kFormattedBytes, format,
                         static_cast<unsigned long>(static_cast<std::uint32_t>(number)));
  return std::snprintf(buffer, kFormattedBytes, format, static_cast<long>(number));
}

bool HostedPlatform::registryString(const char* key, const char* value, char* buffer,
                                    std::uint32_t size) {
  if (key == nullptr || value == nullptr || buffer == nullptr) return false;
  for (const RegistryValue& entry : config_.registry) {
    if (!equalsIgnoringCase(entry.key, key) || !equalsIgnoringCase(entry.name, value)) continue;
    if (entry.text.size() + 1 > size) return false;
    std::memcpy(buffer, entry.text.c_str(), entry.text.size() + 1);
    return true;
  }
  return false;
}

#if defined(_WIN32)
// The real LZ interface: the container readers' files go through the same calls as in use.
int HostedPlatform::lzOpen(const char* path) {
  return win32Platform().lzOpen(path == nullptr ? nullptr : hostPath(path).c_str());
}
int HostedPlatform::lzRead(int file, void* buffer, int count) {
  return win32Platform().lzRead(file, buffer, count);
}
std::int32_t HostedPlatform::lzSeek(int file, std::int32_t offset, int origin) {
  return win32Platform().lzSeek(file, offset, origin);
}
void HostedPlatform::lzClose(int file) {
  win32Platform().lzClose(file);
}
#else
int HostedPlatform::lzOpen(const char* path) {
  if (path == nullptr) return lzFiles_.open(path);
  return lzFiles_.open(hostPath(path).c_str());
}
int HostedPlatform::lzRead(int file, void* buffer, int count) {
  return lzFiles_.read(file, buffer, count);
}
std::int32_t HostedPlatform::lzSeek(int file, std::int32_t offset, int origin) {
  return lzFiles_.seek(file, offset, origin);
}
void HostedPlatform::lzClose(int file) {
  lzFiles_.close(file);
}
#endif

void HostedPlatform::portReadWords(std::uint16_t port, std::uint16_t* words, std::uint32_t count) {
  chargeDriverCall();
  ports_->readWords(port, words, count);
}

void HostedPlatform::portWriteWords(std::uint16_t port, const std::uint16_t* words,
                                    std::uint32_t count) {
  chargeDriverCall();
  ports_->writeWords(port, words, count);
}

HostedPlatform* activeHostedPlatform() {
  return dynamic_cast<HostedPlatform*>(&active());
}

}  // namespace korax::platform
