// The hosted platform: the platform services on Linux and other POSIX hosts.
//
// Driver device names resolve to endpoints (attached providers, or a plug-in shared object named in
// KORAX_DRIVER_PLUGIN); the registry values and the profile key come from the configuration, which
// by default is read from environment variables (see README). Tests build a HostedConfig of their
// own and install it with HostedPlatform + ScopedServices for the length of a test. With a trace
// configured (KORAX_TRACE), every driver operation goes to it with its result.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/endpoint.h"
#if !defined(_WIN32)
#include "platform/lz_files.h"
#endif
#include "platform/platform.h"
#include "platform/plugin_provider.h"
#include "platform/trace.h"

namespace korax::platform {

struct RegistryValue {
  std::string key;   // under HKEY_LOCAL_MACHINE, e.g. "SOFTWARE\Brennholt\KORAX Driver"
  std::string name;  // e.g. "ForceDravik"
  std::string text;
};

struct PortAttachment {
  std::uint16_t base = 0;  // first port claimed
  std::uint16_t span = 8;  // ports claimed from base
  std::shared_ptr<PortEndpoint> endpoint;
};

// What the environment asked for and what became of it. The library says nothing about it (a
// library must not write to a program's output); korax doctor reports it.
struct EnvironmentReport {
  std::string platformIdText;  // KORAX_PLATFORM_ID as given; empty: the default
  DriverPluginStatus plugin;   // KORAX_DRIVER_PLUGIN
  std::string tracePath;       // KORAX_TRACE; empty: no trace
  std::string traceError;      // why that file could not be opened for writing
};

// About what one call into a kernel driver cost on the machines these drivers were written for;
// the virtual device charges it to its clock for every driver operation.
inline constexpr std::uint32_t kDriverCallMicroseconds = 5;

struct HostedConfig {
  // Platform identifier of the version query; empty makes the query fail.
  std::optional<std::uint32_t> platformId = kPlatformNt;
  // Current and system directory. Empty: the process's real current directory; "/" style or
  // Windows style, marker files and relative file paths are looked up below it.
  std::string currentDirectory;
  std::string systemDirectory;
  std::vector<RegistryValue> registry;
  // Profile (WIN.INI) integer "IoPortAddress" of section "KORAX"; empty: absent.
  std::optional<int> ioPortAddress;
  // Time source; null means a real clock.
  std::shared_ptr<Clock> clock;
  // Cost charged to the clock for every driver operation (device control, read, write, port run).
  std::uint32_t driverCallMicroseconds = kDriverCallMicroseconds;
  std::vector<std::shared_ptr<EndpointProvider>> providers;
  std::vector<PortAttachment> ports;
  // Receives every driver open, close, control, read, write and port run, and its result; null:
  // no trace.
  std::shared_ptr<Trace> trace;
  EnvironmentReport report;  // filled by fromEnvironment

  // The configuration of a program run: environment variables KORAX_PLATFORM_ID,
  // KORAX_FORCE_DRAVIK, KORAX_CONFIG, KORAX_IO_PORT_ADDRESS, KORAX_SYSTEM_DIRECTORY, the
  // plug-in named by KORAX_DRIVER_PLUGIN and the trace file named by KORAX_TRACE.
  static HostedConfig fromEnvironment();
};

class HostedPlatform final : public Services {
 public:
  explicit HostedPlatform(HostedConfig config);
  ~HostedPlatform() override;

  HostedConfig& config() { return config_; }
  const HostedConfig& config() const { return config_; }
  Clock& clock() { return *config_.clock; }

  bool versionPlatformId(std::uint32_t& platformId) override;
  Handle createFile(const char* name, OpenMode mode) override;
  bool deviceControl(Handle handle, std::uint32_t code, const void* in, std::uint32_t inLength,
                     void* out, std::uint32_t outLength, std::uint32_t* returned) override;
  bool readFile(Handle handle, void* buffer, std::uint32_t length, std::uint32_t* done) override;
  bool writeFile(Handle handle, const void* buffer, std::uint32_t length,
                 std::uint32_t* done) override;
  bool closeHandle(Handle handle) override;
  std::uint32_t lastError() override;
  std::uint32_t tickCount() override;
  void sleep(std::uint32_t milliseconds) override;
  std::uint32_t currentDirectory(char* buffer, std::uint32_t size) override;
  std::uint32_t systemDirectory(char* buffer, std::uint32_t size) override;
  bool fileExists(const char* path) override;
  bool isDirectory(const char* path) override;
  int profileInt(const char* section, const char* key, int defaultValue) override;
  bool registryString(const char* key, const char* value, char* buffer,
                      std::uint32_t size) override;
  int formatNumber(char* buffer, const char* format, std::int32_t number) override;
  int lzOpen(const char* path) override;
  int lzRead(int file, void* buffer, int count) override;
  std::int32_t lzSeek(int file, std::int32_t offset, int origin) override;
  void lzClose(int file) override;
  void portReadWords(std::uint16_t port, std::uint16_t* words, std::uint32_t count) override;
  void portWriteWords(std::uint16_t port, const std::uint16_t* words, std::uint32_t count) override;

 private:
  Endpoint* endpointOf(Handle handle);
  template <typename Call>
  DriverResult callEndpoint(Handle handle, Call&& call);
  void chargeDriverCall();
  std::string hostPath(const char* path) const;

  HostedConfig config_;
  // The providers and ports of the configuration as one, behind the trace when there is one.
  std::shared_ptr<EndpointProvider> drivers_;
  std::shared_ptr<PortEndpoint> ports_;
  std::unique_ptr<Endpoint> invalidHandle_;  // answers calls on handles no open gave
  static constexpr std::uintptr_t kFirstHandle = 0x100;
  static constexpr std::uintptr_t kQuickHandles = 64;

  std::mutex handlesMutex_;
  std::map<std::uintptr_t, std::unique_ptr<Endpoint>> handles_;
  // The endpoints of the first handles given out, for lookups without the lock.
  std::array<std::atomic<Endpoint*>, kQuickHandles> quickHandles_{};
  std::uintptr_t nextHandle_ = kFirstHandle;
#if !defined(_WIN32)
  LzFiles lzFiles_;  // on Windows the real LZ interface serves them
#endif
};

// The hosted platform in use, or null when another implementation is active.
HostedPlatform* activeHostedPlatform();

}  // namespace korax::platform
