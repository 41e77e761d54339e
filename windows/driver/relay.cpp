// korax-relay: serves the KORAX devices of the test driver (korax_relay.sys) from the virtual
// device, so that programs reach it through the real Windows driver calls.
//
//   korax-relay.exe        (configured like the driver plug-in: KORAX_SIM_DEVICES, ...)
//
// Says "korax-relay: serving" on standard output once the driver serves it, and runs until the
// driver goes away or the process is ended. The driver turns each answer's last error into the
// status that gives the program that same last error.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "sim/device_host.h"
#include "windows/driver/relay_protocol.h"

namespace korax::sim {
namespace {

constexpr std::string_view kNamePrefix = "\\\\.\\";

// One open handle of a program: its endpoint, or the error its open met.
struct OpenFile {
  std::unique_ptr<platform::Endpoint> endpoint;
  std::uint32_t error = 0;
};

class Relay {
 public:
  explicit Relay(DeviceHost& host)
      : host_(host),
        request_(sizeof(korax_relay_request) + 2 * std::size_t{KORAX_RELAY_MAX_DATA}),
        answer_(sizeof(korax_relay_answer) + KORAX_RELAY_MAX_DATA) {}

  // Answers requests until the driver fails an exchange; returns its last error.
  DWORD serve(HANDLE driver) {
    DWORD answerLength = 0;
    for (;;) {
      DWORD got = 0;
      if (!DeviceIoControl(driver, KORAX_RELAY_EXCHANGE, answer_.data(), answerLength,
                           request_.data(), static_cast<DWORD>(request_.size()), &got, nullptr))
        return GetLastError();
      if (got < sizeof(korax_relay_request)) return ERROR_INVALID_DATA;
      answerLength = handle();
    }
  }

 private:
  // Answers the request in request_ into answer_; returns the answer's length.
  DWORD handle() {
    korax_relay_request request;
    std::memcpy(&request, request_.data(), sizeof request);
    const std::uint8_t* data = request_.data() + sizeof request;
    korax_relay_answer answer{request.id, 1, 0, 0};
    std::uint8_t* out = answer_.data() + sizeof answer;
    std::uint32_t outBytes = 0;
    const platform::DriverResult result = perform(request, data, out, outBytes);
    answer.ok = result.ok ? 1 : 0;
    answer.error = result.error;
    answer.bytes = result.bytes;
    std::memcpy(answer_.data(), &answer, sizeof answer);
    return static_cast<DWORD>(sizeof answer + outBytes);
  }

  platform::DriverResult perform(const korax_relay_request& request, const std::uint8_t* data,
                                 std::uint8_t* out, std::uint32_t& outBytes) {
    if (request.operation == KORAX_RELAY_OPEN) return open(request);
    if (request.operation == KORAX_RELAY_CLOSE) {
      files_.erase(request.file);
      return platform::driverSuccess(0);
    }
    const auto file = files_.find(request.file);
    if (file == files_.end()) return platform::driverFailure(platform::kErrorInvalidHandle);
    if (!file->second.endpoint) return platform::driverFailure(file->second.error);
    platform::Endpoint& endpoint = *file->second.endpoint;
    platform::DriverResult result = platform::driverFailure(platform::kErrorInvalidFunction);
    switch (request.operation) {
      case KORAX_RELAY_CONTROL:
        if (request.out_follows)
          std::memcpy(out, data + request.in_length, request.out_length);
        else
          std::memset(out, 0, request.out_length);
        result =
            endpoint.control(request.code, request.in_length ? data : nullptr, request.in_length,
                             request.out_length ? out : nullptr, request.out_length);
        outBytes = std::min(result.bytes, request.out_length);
        break;
      case KORAX_RELAY_READ:
        result = endpoint.read(out, request.out_length);
        outBytes = std::min(result.bytes, request.out_length);
        break;
      case KORAX_RELAY_WRITE:
        result = endpoint.write(data, request.in_length);
        break;
    }
    return result;
  }

  platform::DriverResult open(const korax_relay_request& request) {
    const std::string name = std::string(kNamePrefix) +
                             std::string(request.name, strnlen(request.name, sizeof request.name));
    OpenFile& file = files_[request.file];
    file.endpoint = host_.open(name, file.error);
    return file.endpoint ? platform::driverSuccess(0) : platform::driverFailure(file.error);
  }

  DeviceHost& host_;
  std::map<std::uint64_t, OpenFile> files_;
  std::vector<std::uint8_t> request_;
  std::vector<std::uint8_t> answer_;
};

// The names the host's devices answer, without "\\.\", 16 bytes each.
std::vector<char> servedNames(const DeviceHost& host) {
  std::vector<char> names;
  for (std::string_view name : host.deviceNames()) {
    if (name.starts_with(kNamePrefix)) name.remove_prefix(kNamePrefix.size());
    char entry[sizeof korax_relay_request::name] = {};
    name.copy(entry, sizeof entry - 1);
    names.insert(names.end(), entry, entry + sizeof entry);
  }
  return names;
}

int run() {
  DeviceHost host;
  if (!host.configure()) return 2;
  const HANDLE driver = CreateFileA(KORAX_RELAY_DEVICE, GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
  std::vector<char> names = servedNames(host);
  DWORD returned = 0;
  if (driver == INVALID_HANDLE_VALUE ||
      !DeviceIoControl(driver, KORAX_RELAY_ATTACHED, names.data(), static_cast<DWORD>(names.size()),
                       nullptr, 0, &returned, nullptr)) {
    std::fprintf(stderr, "korax-relay: the driver does not serve this relay (last error %lu)\n",
                 GetLastError());
    return 1;
  }
  std::printf("korax-relay: serving\n");
  std::fflush(stdout);
  const DWORD error = Relay(host).serve(driver);
  std::fprintf(stderr, "korax-relay: the driver ended the exchange (last error %lu)\n", error);
  CloseHandle(driver);
  return 1;
}

}  // namespace
}  // namespace korax::sim

int main() {
  return korax::sim::run();
}
