// A 64K-sample FIFO read through the library and korax-usb-plugin, against the same transfers made
// directly with libusb (request 208 announcing 32,768 words, then a 65,536-byte bulk read, twice),
// both on one virtual Dravik on umockdev's emulated bus. Reported as the ratio of the two times
// (goal: at most 1.05). The device's own transfer time is left out (0 bytes per microsecond): what
// is measured is the software between the caller and usbfs.
#include <benchmark/benchmark.h>
#include <libusb.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include "api/device_record.h"
#include "korax.h"
#include "platform/hosted_platform.h"
#include "platform/plugin_provider.h"
#include "protocol/usb_requests.h"
#include "sim/dravik_firmware.h"
#include "tests/usb/dravik_testbed.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::int32_t kSamples = 65536;
constexpr std::uint8_t kVendorOut = LIBUSB_REQUEST_TYPE_VENDOR;  // host to device: 0x40

double seconds(Clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

// The same requests the library sends for the read, made with libusb on a handle of its own.
class DirectRead {
 public:
  DirectRead() {
    libusb_init(&context_);
    handle_ = libusb_open_device_with_vid_pid(context_, korax::sim::DravikFirmware::kVendorId,
                                              korax::sim::DravikFirmware::kProductId);
  }
  ~DirectRead() {
    if (handle_ != nullptr) libusb_close(handle_);
    libusb_exit(context_);
  }
  bool ok() const { return handle_ != nullptr; }
  bool claim() { return libusb_claim_interface(handle_, 0) == 0; }
  void release() { libusb_release_interface(handle_, 0); }
  bool read(std::uint16_t* samples) {
    auto* bytes = reinterpret_cast<unsigned char*>(samples);
    for (std::uint32_t block = 0; block < 2; ++block) {
      int moved = 0;
      if (libusb_control_transfer(handle_, kVendorOut, korax::kRequestReadBlock, 0,
                                  korax::kLargeBlockWords, nullptr, 0, 1000) < 0 ||
          libusb_bulk_transfer(handle_, korax::sim::DravikFirmware::kPipeEndpoints[0],
                               bytes + block * korax::kLargeBlockBytes, korax::kLargeBlockBytes,
                               &moved, 2000) != 0 ||
          moved != static_cast<int>(korax::kLargeBlockBytes))
        return false;
    }
    return true;
  }

 private:
  libusb_context* context_ = nullptr;
  libusb_device_handle* handle_ = nullptr;
};

void BM_ReadThroughThePlugin(benchmark::State& state) {
  korax::testing::DravikTestbed testbed;
  korax::testing::DravikTestbed::Plugged plugged;
  plugged.options.usbBytesPerMicrosecond = 0;
  plugged.options.keepGroundTruth = false;
  testbed.plug(plugged);

  korax::platform::DriverPluginStatus status;
  korax::platform::HostedConfig config;
  config.providers = {korax::platform::loadDriverPlugin(KORAX_USB_PLUGIN, status)};
  if (!config.providers[0]) return state.SkipWithError(status.reason.c_str());
  korax::platform::HostedPlatform hosted(config);
  korax::platform::ScopedServices scoped(hosted);
  std::vector<std::uint8_t> storage(16500, 0);
  auto* record = reinterpret_cast<DeviceRecord*>(storage.data());
  if (KORAX_Open(record, KORAX_SELECTOR_DRAVIK(0)) != KORAX_SUCCESS ||
      KORAX_Initialize(record, 0) != KORAX_SUCCESS)
    return state.SkipWithError("the emulated Dravik does not open");
  DirectRead direct;
  if (!direct.ok()) return state.SkipWithError("libusb does not find the emulated Dravik");

  std::vector<std::uint16_t> samples(kSamples);
  Clock::duration plugin{}, reference{};
  for (auto _ : state) {
    int32_t busy = 0;
    KORAX_Reserve(record, &busy);  // the claims stay out of the times
    const auto t0 = Clock::now();
    const bool read = KORAX_ReadFIFO(record, kSamples, samples.data()) == KORAX_SUCCESS;
    const auto t1 = Clock::now();
    KORAX_Release(record);
    if (!read || !direct.claim()) return state.SkipWithError("a read through the plug-in failed");
    const auto t2 = Clock::now();
    const bool readDirectly = direct.read(samples.data());
    const auto t3 = Clock::now();
    direct.release();
    if (!readDirectly) return state.SkipWithError("a direct read failed");
    plugin += t1 - t0;
    reference += t3 - t2;
  }
  KORAX_Close(record);
  state.counters["ratio_to_direct_libusb"] = seconds(plugin) / seconds(reference);
  state.counters["samples_per_second"] =
      static_cast<double>(state.iterations()) * kSamples / seconds(plugin);
}
BENCHMARK(BM_ReadThroughThePlugin)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  korax::testing::runUnderUmockdev(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
