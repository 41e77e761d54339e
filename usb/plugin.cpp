// The Dravik through libusb as a driver-endpoint plug-in (include/korax_driver.h):
// KORAX_DRIVER_PLUGIN=.../korax-usb-plugin.so. It answers the USB drivers' names, "\\.\KORAXUn"
// and "\\.\EZUSB-n", both for the n-th Dravik on the buses (usb/device_list.h), and nothing else.
//
// The USB ids come from KORAX_USB_IDS or the configuration folder (usb/usb_ids.h), read once when
// the plug-in is first asked for its table; a setting that holds no ids makes it offer no table,
// with a message on standard error.
#include <libusb.h>

#include <cstdio>
#include <exception>
#include <memory>
#include <string_view>

#include "korax_driver.h"
#include "platform/endpoint.h"
#include "usb/device_list.h"
#include "usb/dravik_endpoint.h"
#include "usb/usb_errors.h"
#include "usb/usb_ids.h"

struct korax_driver_endpoint {
  std::unique_ptr<korax::usb::DravikEndpoint> endpoint;
};

namespace korax::usb {
namespace {

// The device number in a USB driver's name: the one character after the base, '0' to '9'.
std::optional<int> deviceNumber(std::string_view name) {
  for (const std::string_view base : {R"(\\.\KORAXU)", R"(\\.\EZUSB-)"}) {
    if (name.size() == base.size() + 1 && name.substr(0, base.size()) == base) {
      const char digit = name.back();
      if (digit >= '0' && digit <= '9') return digit - '0';
    }
  }
  return std::nullopt;
}

class Plugin {
 public:
  ~Plugin() {
    if (context_ != nullptr) libusb_exit(context_);
  }

  bool configure() {
    std::string problem;
    auto setting = usbIdsInForce(problem);
    if (!setting) {
      std::fprintf(stderr, "korax-usb-plugin: %s\n", problem.c_str());
      return false;
    }
    ids_ = setting->ids;
    if (const int result = libusb_init(&context_); result != 0) {
      std::fprintf(stderr, "korax-usb-plugin: libusb cannot start: %s\n",
                   libusb_strerror(static_cast<libusb_error>(result)));
      context_ = nullptr;
      return false;
    }
    return true;
  }

  korax_driver_endpoint* open(const char* name, std::uint32_t* lastError) {
    const auto number = deviceNumber(name);
    if (!number) {
      *lastError = platform::kErrorFileNotFound;
      return nullptr;
    }
    const DeviceList list(context_, ids_);
    if (list.error() != 0 || static_cast<std::size_t>(*number) >= list.devices().size()) {
      *lastError = list.error() != 0 ? lastErrorFor(list.error()) : platform::kErrorFileNotFound;
      return nullptr;
    }
    libusb_device* device = list.devices()[static_cast<std::size_t>(*number)];
    libusb_device_handle* handle = nullptr;
    if (const int result = libusb_open(device, &handle); result != 0) {
      *lastError = lastErrorFor(result);
      return nullptr;
    }
    return new korax_driver_endpoint{
        std::make_unique<DravikEndpoint>(handle, describeDevice(device))};
  }

 private:
  libusb_context* context_ = nullptr;
  std::vector<UsbId> ids_;
};

Plugin* thePlugin = nullptr;

int report(const platform::DriverResult& result, std::uint32_t* bytes, std::uint32_t* lastError) {
  *bytes = result.bytes;
  if (!result.ok) *lastError = result.error;
  return result.ok ? 1 : 0;
}

korax_driver_endpoint* openEndpoint(void*, const char* name, std::uint32_t* lastError) {
  try {
    return thePlugin->open(name, lastError);
  } catch (const std::exception&) {  // no exception crosses into the loading program
    *lastError = 8;                  // ERROR_NOT_ENOUGH_MEMORY
    return nullptr;
  }
}

int control(korax_driver_endpoint* e, std::uint32_t code, const void* in, std::uint32_t inLength,
            void* out, std::uint32_t outLength, std::uint32_t* bytes, std::uint32_t* lastError) {
  try {
    return report(e->endpoint->control(code, in, inLength, out, outLength), bytes, lastError);
  } catch (const std::exception&) {
    return report(platform::driverFailure(8), bytes, lastError);
  }
}

int read(korax_driver_endpoint* e, void* buffer, std::uint32_t length, std::uint32_t* bytes,
         std::uint32_t* lastError) {
  return report(e->endpoint->read(buffer, length), bytes, lastError);
}

int write(korax_driver_endpoint* e, const void* buffer, std::uint32_t length, std::uint32_t* bytes,
          std::uint32_t* lastError) {
  return report(e->endpoint->write(buffer, length), bytes, lastError);
}

void close(korax_driver_endpoint* e) {
  delete e;
}

const korax_driver_plugin_ops kOperations = {
    KORAX_DRIVER_ABI_VERSION, nullptr, openEndpoint, control, read, write, close, nullptr, nullptr};

}  // namespace
}  // namespace korax::usb

extern "C" __attribute__((visibility("default"))) const korax_driver_plugin_ops*
korax_driver_plugin(void) {
  using namespace korax::usb;
  static const std::unique_ptr<Plugin> plugin = []() -> std::unique_ptr<Plugin> {
    try {
      auto configured = std::make_unique<Plugin>();
      if (!configured->configure()) return nullptr;
      thePlugin = configured.get();
      return configured;
    } catch (const std::exception& error) {
      std::fprintf(stderr, "korax-usb-plugin: %s\n", error.what());
      return nullptr;
    }
  }();
  return plugin ? &kOperations : nullptr;
}
