// The library's end-to-end runs through the Wine-hosted test driver (windows/driver): korax.dll is
// loaded as a program loads it, and every open, device control, read and write it makes goes
// through the real Windows calls to korax_relay.sys, whose relay answers from the virtual device.
// windows/run-wine-tests.sh starts the driver and the relay (a PCI card and a Dravik running
// firmware 5.2) before these run; each scenario expects that fresh relay.
//
// The expected values are computed here from the device's model: the samples its inputs make, the
// serial number in its card ROM, the version the firmware it is given reports.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "korax.h"
#include "sim/analog_inputs.h"
#include "sim/dravik_firmware_text.h"
#include "u2f/u2f_writer.h"
#include "windows/driver/error_status.h"

extern "C" ULONG WINAPI RtlNtStatusToDosError(LONG status);

namespace korax::testing {
namespace {

// The serial number and firmware the relay's devices start with (run-wine-tests.sh).
constexpr std::uint32_t kSerial = 10000;
constexpr std::int32_t kRunningFirmware = 0x50002;
constexpr std::int32_t kNewFirmware = 0x70001;

// korax.dll's functions, found by name in the loaded DLL (this program also links the library's
// static form, for the container writer: the calls must not go there).
struct Dll {
  HMODULE module = LoadLibraryA("korax.dll");
  template <typename F>
  F find(F, const char* name) const {
    return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
  }
#define KORAX_DLL_FUNCTION(name) decltype(&::name) name = find(&::name, #name)
  KORAX_DLL_FUNCTION(KORAX_GetStructureSize);
  KORAX_DLL_FUNCTION(KORAX_Open);
  KORAX_DLL_FUNCTION(KORAX_Close);
  KORAX_DLL_FUNCTION(KORAX_Initialize);
  KORAX_DLL_FUNCTION(KORAX_SetSequence);
  KORAX_DLL_FUNCTION(KORAX_SetSamplingInterval);
  KORAX_DLL_FUNCTION(KORAX_InitializeAcquisition);
  KORAX_DLL_FUNCTION(KORAX_WriteFIFO);
  KORAX_DLL_FUNCTION(KORAX_Start);
  KORAX_DLL_FUNCTION(KORAX_GetFIFOReadAvailableOverflow);
  KORAX_DLL_FUNCTION(KORAX_ReadFIFO);
  KORAX_DLL_FUNCTION(KORAX_Stop);
  KORAX_DLL_FUNCTION(KORAX_GetUSBInfo);
  KORAX_DLL_FUNCTION(KORAX_ReadROM);
  KORAX_DLL_FUNCTION(KORAX_GetPCISerialNumber);
#undef KORAX_DLL_FUNCTION
};

const Dll& dll() {
  static const Dll loaded;
  return loaded;
}

class ThroughTheDriver : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(dll().module, nullptr) << "korax.dll beside the test";
    memory_.assign(static_cast<std::size_t>(dll().KORAX_GetStructureSize()), 0);
  }
  void TearDown() override {
    if (opened_) dll().KORAX_Close(record());
  }
  DeviceRecord* record() { return reinterpret_cast<DeviceRecord*>(memory_.data()); }
  void open(std::int32_t selector) {
    ASSERT_EQ(dll().KORAX_Open(record(), selector), KORAX_SUCCESS)
        << "is the driver installed and its relay running (windows/run-wine-tests.sh)?";
    opened_ = true;
  }

  // Reads `count` samples of a running acquisition, as they become available.
  std::vector<std::uint16_t> readSamples(std::int32_t count) {
    std::vector<std::uint16_t> samples(static_cast<std::size_t>(count));
    std::int32_t done = 0;
    const DWORD started = GetTickCount();
    while (done < count && GetTickCount() - started < 20000) {
      std::int32_t available = 0, overflow = 0;
      EXPECT_EQ(dll().KORAX_GetFIFOReadAvailableOverflow(record(), &available, &overflow),
                KORAX_SUCCESS);
      EXPECT_EQ(overflow, 0);
      const std::int32_t take = std::min(available, count - done);
      if (take == 0) continue;
      EXPECT_EQ(dll().KORAX_ReadFIFO(record(), take, samples.data() + done), KORAX_SUCCESS);
      done += take;
    }
    EXPECT_EQ(done, count);
    return samples;
  }

 private:
  std::vector<unsigned char> memory_;
  bool opened_ = false;
};

// Input 0 while DAC 0 takes the output sample, input 1, and input 2 looped back from DAC 0: the
// samples read are the inputs' signals and the outputs written, in the device's order.
TEST_F(ThroughTheDriver, AcquiresOnThePciCard) {
  open(KORAX_SELECTOR_PCI(0));
  ASSERT_EQ(dll().KORAX_Initialize(record(), 0), KORAX_SUCCESS);
  const std::int32_t sequence[] = {0x1800, 0x0801, 0x2802};
  constexpr std::int32_t kSamples = 3000;
  std::vector<std::uint16_t> outputs(kSamples);
  for (std::size_t i = 0; i < outputs.size(); ++i)
    outputs[i] = static_cast<std::uint16_t>(i * 7 + 3);
  ASSERT_EQ(dll().KORAX_SetSequence(record(), 3, sequence), KORAX_SUCCESS);
  ASSERT_EQ(dll().KORAX_SetSamplingInterval(record(), 100, 0), KORAX_SUCCESS);
  ASSERT_EQ(dll().KORAX_InitializeAcquisition(record()), KORAX_SUCCESS);
  ASSERT_EQ(dll().KORAX_WriteFIFO(record(), kSamples, outputs.data()), KORAX_SUCCESS);
  ASSERT_EQ(dll().KORAX_Start(record(), 0, 0, 1, 0), KORAX_SUCCESS);
  const std::vector<std::uint16_t> samples = readSamples(kSamples);
  ASSERT_EQ(dll().KORAX_Stop(record()), KORAX_SUCCESS);
  for (std::size_t i = 0; i + 2 < samples.size(); i += 3) {
    SCOPED_TRACE("sample " + std::to_string(i));
    ASSERT_EQ(samples[i], static_cast<std::uint16_t>(sim::AnalogInputs::externalSignal(0, i)));
    ASSERT_EQ(samples[i + 1],
              static_cast<std::uint16_t>(sim::AnalogInputs::externalSignal(1, i + 1)));
    ASSERT_EQ(samples[i + 2], outputs[i]);
  }
}

// The program ROM, erased but for the FIFO-size flag in byte 3 (1: the 1M FIFO), byte by byte; and
// the serial number from the card ROM.
TEST_F(ThroughTheDriver, ReadsTheRoms) {
  open(KORAX_SELECTOR_PCI(0));
  std::vector<std::uint8_t> bytes(16, 0xA5);
  ASSERT_EQ(dll().KORAX_ReadROM(record(), -0x1000, 16, bytes.data()), KORAX_SUCCESS);
  std::vector<std::uint8_t> expected(16, 0xFF);
  expected[3] = 0x01;
  EXPECT_EQ(bytes, expected);
  std::uint32_t serial = 0;
  ASSERT_EQ(dll().KORAX_GetPCISerialNumber(record(), &serial), KORAX_SUCCESS);
  EXPECT_EQ(serial, kSerial);
}

// Initializing the Dravik (firmware 5.2) with KORAX.U2F holding 7.1 in the current directory
// downloads the newer firmware first; the device then reports that version.
TEST_F(ThroughTheDriver, InitializesTheDravikWithAFirmwareUpdate) {
  u2f::ChunkContent usb;
  usb.key.function = 0x10000;
  usb.key.device = 2;
  usb.key.version = kNewFirmware;
  const std::string text = sim::dravikFirmwareText(kNewFirmware);
  usb.data.assign(text.begin(), text.end());
  const u2f::ChunkContent chunks[] = {usb};
  const auto container = std::filesystem::current_path() / "KORAX.U2F";
  ASSERT_TRUE(u2f::writeBytes(container.string(), u2f::buildContainer(1, 0, chunks)));

  open(KORAX_SELECTOR_DRAVIK(0));
  const std::int32_t status = dll().KORAX_Initialize(record(), 0);
  std::filesystem::remove(container);
  ASSERT_EQ(status, KORAX_SUCCESS);
  std::int32_t version = 0, serial = 0;
  ASSERT_EQ(dll().KORAX_GetUSBInfo(record(), nullptr, nullptr, &version, &serial), KORAX_SUCCESS);
  EXPECT_EQ(version, kNewFirmware) << "the relay's Dravik runs " << kRunningFirmware;
  EXPECT_EQ(static_cast<std::uint32_t>(serial), kSerial);
}

// Only the relay's devices (PCI card 0 and Dravik 0) have names: another opens as no card does.
TEST_F(ThroughTheDriver, OpensOnlyTheDevicesTheRelayServes) {
  EXPECT_EQ(dll().KORAX_Open(record(), KORAX_SELECTOR_PCI(1)), KORAX_ERROR_DRIVER_NOT_INSTALLED);
  EXPECT_EQ(dll().KORAX_Open(record(), KORAX_SELECTOR_DRAVIK(1)), KORAX_ERROR_DRIVER_NOT_INSTALLED);
}

// The driver's statuses come back to the program as the last errors the devices' drivers give.
TEST(DriverStatus, GivesTheProgramTheDriversLastError) {
  for (const std::uint32_t error : {1u, 2u, 6u, 31u, 32u, 87u, 170u, 1167u, 1450u, 21u, 0xFFFFu})
    EXPECT_EQ(RtlNtStatusToDosError(static_cast<LONG>(korax_error_status(error))), error)
        << "last error " << error;
}

}  // namespace
}  // namespace korax::testing
