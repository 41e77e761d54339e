// The Dravik: its firmware's requests and pipes by version, the firmware download, the small run.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "bringup/logic_images.h"
#include "common/little_endian.h"
#include "sim/device_host.h"
#include "sim/dravik_firmware_text.h"
#include "sim/position_counter.h"

namespace korax::sim::testing {
namespace {

// The device sees each request one bus latency after the host sent it.
const std::uint64_t kLatency = VirtualDeviceOptions{}.usbRequestMicroseconds;

class Dravik : public VirtualDeviceTest {
 protected:
  UsbHost& start(std::uint32_t version, bool withLogic = false, std::uint8_t blockCount = 8) {
    VirtualDeviceOptions options;
    options.kind = DeviceKind::kDravik;
    options.usbFirmwareVersion = version;
    options.usbBlockCount = blockCount;
    options.serialNumber = 0x00012345;
    create(options);
    if (withLogic) configureInterface(device().board(), interfaceImage1M, *clock_);
    host_ = std::make_unique<UsbHost>(open("\\\\.\\KORAXU0"));
    return *host_;
  }
  UsbHost& host() { return *host_; }

 private:
  std::unique_ptr<UsbHost> host_;
};

// The FIFO position of request 217's answer (the 1M FIFO's two 10-bit counters).
std::uint32_t decodePosition(const std::vector<std::uint8_t>& answer) {
  if (answer.size() != 4) return ~0u;
  const std::uint32_t raw = std::uint32_t(answer[2] & 0xF) << 16 | answer[1] << 8 | answer[0];
  return counterPosition(10, static_cast<std::uint16_t>(raw >> 10)) << 10 |
         counterPosition(10, static_cast<std::uint16_t>(raw & 0x3FF));
}

TEST_F(Dravik, AnswersTheInformationRequest) {
  start(0x50002);
  EXPECT_EQ(host().in(197, 0x060C, 0, 8),
            (std::vector<std::uint8_t>{1, 8, 0x02, 0x05, 0x45, 0x23, 0x01, 0x00}));
}

TEST_F(Dravik, StallsARequestInTheWrongDirectionOrOfAnotherType) {
  start(0x70000, true);
  std::uint8_t byte = 0;
  EXPECT_FALSE(host().request(true, 219, 1, 0, &byte, 1).ok);   // an OUT request sent IN
  EXPECT_FALSE(host().request(false, 210, 0, 0, &byte, 1).ok);  // an IN request sent OUT
  EXPECT_FALSE(host().request(true, 0xB7, 0, 0, &byte, 1).ok);  // no such request
  const std::uint8_t classRequest[10] = {1, 1, 0, 0, 210, 0, 0, 0, 0, 0};
  EXPECT_FALSE(host().endpoint().control(kUsbVendorRequest, classRequest, 10, &byte, 1).ok);
  EXPECT_TRUE(host().request(true, 210, 0, 0, &byte, 1).ok);
}

struct Introduced {
  std::uint8_t code;
  bool in;
  std::uint32_t lastWithout;
  std::uint32_t first;
  std::uint16_t value;
  std::uint32_t length;  // IN answer or OUT data stage
};

class RequestVersions : public Dravik, public ::testing::WithParamInterface<Introduced> {};

TEST_P(RequestVersions, AreAnsweredFromTheirFirmwareVersionOn) {
  const Introduced& r = GetParam();
  for (auto [version, answered] : {std::pair{r.lastWithout, false}, std::pair{r.first, true}}) {
    start(version, true);
    std::vector<std::uint8_t> data(r.length, 0);
    if (r.code == 231) {  // no samples: the target is position 3, then 4
      for (std::uint32_t i = 0; i < 2; ++i)
        storeLittleEndian16(&data[10 + 2 * i], counterState(10, 3 + i));
    }
    const std::uint16_t index = r.code == 234 ? 0 : 0x2000;  // 234: the port
    EXPECT_EQ(host().request(r.in, r.code, r.value, index, data.data(), r.length).ok, answered)
        << int(r.code) << " at 0x" << std::hex << version;
  }
}

INSTANTIATE_TEST_SUITE_P(Thresholds, RequestVersions,
                         ::testing::Values(Introduced{223, true, 0x10000, 0x20000, 0, 8},
                                           Introduced{224, true, 0x10000, 0x20000, 0, 16},
                                           Introduced{225, true, 0x10000, 0x20000, 0, 4},
                                           Introduced{227, false, 0x10000, 0x20000, 0x4007, 8},
                                           Introduced{222, false, 0x20001, 0x20002, 0, 0},
                                           Introduced{228, true, 0x20001, 0x20002, 0, 1},
                                           Introduced{229, true, 0x20003, 0x20004, 0x2000, 1},
                                           Introduced{230, false, 0x20003, 0x20004, 0, 8},
                                           Introduced{231, false, 0x20004, 0x20005, 0, 14},
                                           Introduced{233, false, 0x40000, 0x50000, 1, 0},
                                           Introduced{234, false, 0x40000, 0x50000, 0x2011, 0},
                                           Introduced{235, true, 0x40000, 0x50000, 0, 2},
                                           Introduced{236, true, 0x50000, 0x50001, 0, 2},
                                           Introduced{237, true, 0x50002, 0x50003, 2, 2},
                                           Introduced{238, false, 0x60000, 0x60001, 5, 0},
                                           Introduced{239, true, 0x60005, 0x70000, 0x4007, 1}));

TEST_F(Dravik, AcknowledgesWithOneAndReportsReady) {
  start(0x70000, true);
  for (std::uint8_t code : {210, 212, 214, 229})
    EXPECT_EQ(host().in(code, 0x2000, 0, 1), std::vector<std::uint8_t>{1}) << int(code);
  EXPECT_EQ(host().in(211, 0x4007, 0x2001, 1), std::vector<std::uint8_t>{1});
  EXPECT_EQ(host().in(221, 3, 0, 1), std::vector<std::uint8_t>{0x01});  // ROM byte 3: 1M
  sleep(kDefaultBusyMicroseconds);
  EXPECT_EQ(host().in(235, 0, 0, 2)[1] & 0x08, 0x08);  // ready in the status
}

// Request 208's count by version, and the reads it announces, on the FIFO's own samples.
struct Announced {
  std::uint32_t version;
  std::uint16_t value;
  std::uint16_t index;
  std::uint32_t readLength;
  std::uint32_t returnedBytes;
  std::uint32_t sampleBytes;  // FIFO samples at the front; the rest is the block's filler
};

class ReadAnnouncements : public Dravik, public ::testing::WithParamInterface<Announced> {};

TEST_P(ReadAnnouncements, MoveTheAnnouncedCount) {
  const Announced& a = GetParam();
  start(a.version, true);
  std::vector<std::uint16_t> samples(40000);
  for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<std::uint16_t>(i * 7);
  device().sequencer().hostWrite(samples.data(), samples.size());
  ASSERT_TRUE(host().out(208, a.value, a.index));
  std::vector<std::uint16_t> read(a.readLength / 2);
  const auto r = host().bulkRead(0, reinterpret_cast<std::uint8_t*>(read.data()), a.readLength);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.bytes, a.returnedBytes);
  EXPECT_TRUE(std::equal(read.begin(), read.begin() + a.sampleBytes / 2, samples.begin()));
  EXPECT_EQ(device().sequencer().hostReadCount(), a.sampleBytes / 2);  // the filler costs none
}

INSTANTIATE_TEST_SUITE_P(Forms, ReadAnnouncements,
                         ::testing::Values(Announced{0x50001, 88, 0, 512, 88, 88},
                                           Announced{0x50002, 44, 0, 512, 512, 88},
                                           Announced{0x60000, 0, 17232, 65536, 34464, 34464},
                                           Announced{0x60000, 0, 32768, 65536, 65536, 65536}));

TEST_F(Dravik, StreamsWholeBlocksWithoutARequestFrom0x50002) {
  std::uint8_t block[512];
  start(0x50001, true);
  EXPECT_FALSE(host().bulkRead(0, block, 512).ok);
  start(0x50002, true);
  const auto r = host().bulkRead(0, block, 512);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.bytes, 512u);
}

TEST_F(Dravik, CarriesCommandRunsOnPipe2ThenFramedOnPipe1) {
  const std::uint16_t light = 0x2011;
  start(0x40000, true);
  EXPECT_TRUE(host().bulkWrite(2, &light, 2).ok);
  EXPECT_EQ(device().board().configurationWord(), 0x2011);

  start(0x50000, true);
  EXPECT_FALSE(host().bulkWrite(2, &light, 2).ok);
  EXPECT_TRUE(host().bulkWrite(1, &light, 2).ok);  // unframed: a FIFO sample
  EXPECT_EQ(device().board().configurationWord(), 0x2010);
  ASSERT_TRUE(host().out(233, 0));
  EXPECT_TRUE(host().bulkWrite(1, &light, 2).ok);
  ASSERT_TRUE(host().out(233, 1));
  EXPECT_EQ(device().board().configurationWord(), 0x2011);
}

TEST_F(Dravik, TakesADataRunLongerThanABlockFrom0x50006) {
  const std::vector<std::uint16_t> samples(1000, 0x1234);
  start(0x50005, true);
  EXPECT_FALSE(host().bulkWrite(1, samples.data(), 2000).ok);
  EXPECT_TRUE(host().bulkWrite(1, samples.data(), 512).ok);
  start(0x50006, true);
  ASSERT_TRUE(host().out(234, 0x1003, 0));  // the FIFO write select, once from 0x50000
  EXPECT_TRUE(host().bulkWrite(1, samples.data(), 2000).ok);
  EXPECT_EQ(device().sequencer().hostWriteCount(), 1000u);
  ASSERT_TRUE(host().out(233, 0));
  EXPECT_FALSE(host().bulkWrite(1, samples.data(), 2000).ok);  // command runs stay in blocks
}

TEST_F(Dravik, TakesTheUserBitByPipe4OnlyBetween0x20006And0x30000) {
  const std::uint8_t message[2] = {220, 1};
  for (std::uint32_t version : {0x20006u, 0x30000u}) {
    start(version);
    EXPECT_FALSE(host().out(220, 1));
    EXPECT_TRUE(host().bulkWrite(4, message, 2).ok);
    EXPECT_EQ(device().firmware()->userBit(), 1);
  }
  for (std::uint32_t version : {0x20005u, 0x30001u}) {
    start(version);
    EXPECT_FALSE(host().bulkWrite(4, message, 2).ok);
    EXPECT_TRUE(host().out(220, 1));
  }
}

TEST_F(Dravik, RunsTheDownloadedFirmwareAfterTheCpuIsReleased) {
  start(0x30000);
  ASSERT_TRUE(host().singleByte(0xA0, 0xE600, 1).ok);
  EXPECT_TRUE(host().in(197, 0x060C, 0, 8).empty());  // the CPU is held
  // Identity at the first address written: serial 0x00012345, version 0x00060002.
  ASSERT_TRUE(host().download(0x0100, {0x45, 0x23, 0x01, 0x00, 0x02, 0x00, 0x06, 0x00, 0x02}).ok);
  ASSERT_TRUE(host().download(0x0000, std::vector<std::uint8_t>(200, 0x75)).ok);
  EXPECT_FALSE(host().download(0x4000, {1}).ok);  // not on-chip memory
  ASSERT_TRUE(host().singleByte(0xA0, 0xE600, 0).ok);
  EXPECT_EQ(host().in(197, 0x060C, 0, 8),
            (std::vector<std::uint8_t>{1, 8, 0x02, 0x06, 0x45, 0x23, 0x01, 0x00}));
  EXPECT_EQ(device().firmware()->version(), 0x60002u);
}

// Loads a firmware text record by record, with the serial number written into positions 9 to 16
// as the host does (each byte as two characters 0x30 + nibble, high nibble first).
TEST_F(Dravik, RunsTheVersionAFirmwareTextCarries) {
  std::string text = dravikFirmwareText(0x70003);
  const std::uint32_t serial = 0x00012345;
  for (int i = 0; i < 4; ++i) {
    text[9 + 2 * i] = static_cast<char>(0x30 + ((serial >> (8 * i + 4)) & 0xF));
    text[10 + 2 * i] = static_cast<char>(0x30 + ((serial >> (8 * i)) & 0xF));
  }
  start(0x50000);
  ASSERT_TRUE(host().singleByte(0xA0, 0xE600, 1).ok);
  for (std::size_t line = 0; line < text.size(); line = text.find('\n', line) + 1) {
    const auto field = [&](std::size_t at) {
      return static_cast<std::uint8_t>(std::stoi(text.substr(line + at, 2), nullptr, 16));
    };
    if (field(7) != 0) break;
    std::vector<std::uint8_t> bytes;
    for (std::uint8_t i = 0; i < field(1); ++i) bytes.push_back(field(9 + 2 * i));
    ASSERT_TRUE(host().download(static_cast<std::uint16_t>(field(3) << 8 | field(5)), bytes).ok);
  }
  ASSERT_TRUE(host().singleByte(0xA0, 0xE600, 0).ok);
  EXPECT_EQ(device().firmware()->version(), 0x70003u);
  EXPECT_EQ(device().firmware()->serialNumber(), serial);
}

TEST_F(Dravik, RunsAnAcquisitionThroughItsSingleRequests) {
  start(0x70000, true);
  ASSERT_TRUE(host().out(222, 0));                        // acquisition reset
  ASSERT_TRUE(host().out(215, 1, 0x2000, {0x00, 0x38}));  // one entry: DAC 0 looped back
  EXPECT_EQ(host().in(214, 10, 0x2011, 1), std::vector<std::uint8_t>{1});
  EXPECT_EQ(device().sequencer().interval(), 10);
  EXPECT_EQ(device().board().configurationWord(), 0x2011);
  const std::vector<std::uint16_t> outputs = {0x0100, 0x0200, 0x0300, 0x0400};
  ASSERT_TRUE(host().out(234, 0x1003, 0));  // the FIFO write select, once from 0x50000
  ASSERT_TRUE(host().bulkWrite(1, outputs.data(), 8).ok);
  EXPECT_EQ(host().in(211, 0x4007, 0x2001, 1), std::vector<std::uint8_t>{1});
  sleep(45);  // four steps of 10 µs, and more by the time request 217 reaches the device
  EXPECT_EQ(decodePosition(host().in(217, 0, 0, 4)), (45 + kLatency) / 10);
  std::vector<std::uint16_t> inputs(4);
  const auto read =
      host().request(true, 237, 8, 0, reinterpret_cast<std::uint8_t*>(inputs.data()), 8);
  EXPECT_EQ(read.bytes, 8u);
  EXPECT_EQ(inputs, outputs);
  EXPECT_EQ(host().in(212, 0x2000, 0, 1), std::vector<std::uint8_t>{1});
  EXPECT_EQ(host().in(213, 0, 0, 1), std::vector<std::uint8_t>{0x00});
  EXPECT_EQ(host().in(228, 0, 0, 1), std::vector<std::uint8_t>{0});
  EXPECT_EQ(host().in(229, 0x2000, 0, 1), std::vector<std::uint8_t>{1});
  EXPECT_EQ(decodePosition(host().in(217, 0, 0, 4)), 0u);
}

// Request 230 with every flag (stop, reset, interval, start) and one sequence entry, on the
// oldest firmware that knows it; the samples come back by the byte-counted read of request 208.
TEST_F(Dravik, SetsUpAndStartsARunInOneRequest) {
  start(0x20004, true);
  const std::vector<std::uint8_t> packet = {5, 0, 0x11, 0x20, 0x07, 0x40, 0x01, 0x20, 0x01, 0x08};
  ASSERT_TRUE(host().out(230, 0x0F01, 0x2000, packet));
  EXPECT_EQ(device().board().configurationWord(), 0x2011);
  sleep(5 * 6 + 2);
  ASSERT_EQ(device().sequencer().position(), 6u);
  ASSERT_TRUE(host().out(208, 12));
  std::vector<std::uint16_t> inputs(6);
  ASSERT_EQ(host().bulkRead(0, reinterpret_cast<std::uint8_t*>(inputs.data()), 12).bytes, 12u);
  for (std::uint32_t p = 0; p < inputs.size(); ++p)
    EXPECT_EQ(inputs[p], AnalogInputs().convert(AnalogInputs::externalSignal(1, p), 0)) << p;
}

TEST_F(Dravik, DrivesItsDigitalLinesUserBitAndTheAuxiliaryOutput) {
  start(0x70000, true);
  ASSERT_TRUE(host().out(219, 0xA5C3));
  EXPECT_EQ(device().firmware()->digitalOutput(), 0xA5C3);
  device().firmware()->setDigitalInputs(0x1234);
  EXPECT_EQ(host().in(218, 0, 0, 2), (std::vector<std::uint8_t>{0x34, 0x12}));
  ASSERT_TRUE(host().out(220, 1));
  EXPECT_EQ(device().firmware()->userBit(), 1);
  ASSERT_TRUE(host().out(238, 0x0005));
  EXPECT_EQ(device().board().auxiliaryOutput(), 0x0005);
}

// Request 226 starts like 211; request 224 then gives the timer at the start and the time since.
TEST_F(Dravik, TimesTheRunItStarted) {
  start(0x70000, true);
  ASSERT_TRUE(host().out(222, 0));
  sleep(1000);
  const std::uint64_t request = clock_->nowMicroseconds();
  EXPECT_EQ(host().in(226, 0x4007, 0x2001, 1), std::vector<std::uint8_t>{1});
  sleep(500);
  EXPECT_TRUE(device().sequencer().running());
  const auto times = host().in(224, 0, 0, 16);
  ASSERT_EQ(times.size(), 16u);
  // 226 reaches the firmware one latency late; it writes the run word once the start-mode word's
  // busy time has passed. 224 reaches it late too.
  EXPECT_EQ(loadLittleEndian64(times.data()), request + kLatency + kDefaultBusyMicroseconds);
  EXPECT_EQ(loadLittleEndian64(times.data() + 8), 500u + kLatency);
}

TEST_F(Dravik, TheKoraxUsbDriverAnswersTheDriverServices) {
  start(0x70000);
  platform::Endpoint& driver = host().endpoint();
  std::array<std::uint8_t, 168> version{};
  auto r = driver.control(kUsbVersion, nullptr, 0, version.data(), 168);
  EXPECT_EQ(r.bytes, 168u);
  EXPECT_STRNE(reinterpret_cast<const char*>(&version[8]), "");
  r = driver.control(kUsbReserve, nullptr, 0, nullptr, 0);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.bytes, 1u);
  EXPECT_TRUE(driver.control(kUsbRelease, nullptr, 0, nullptr, 0).ok);
  const std::int32_t size = 4096;
  std::uint32_t address = 0;
  EXPECT_TRUE(driver.control(kUsbAllocate, &size, 4, &address, 4).ok);
  EXPECT_NE(address, 0u);
  EXPECT_TRUE(driver.control(kUsbFree, nullptr, 0, nullptr, 0).ok);
  std::uint8_t descriptor[18] = {};
  r = driver.control(kUsbDescriptor, descriptor, 18, descriptor, 18);
  EXPECT_EQ(r.bytes, 18u);
  EXPECT_EQ(loadLittleEndian16(descriptor + 8), DravikFirmware::kVendorId);
  EXPECT_EQ(loadLittleEndian16(descriptor + 10), DravikFirmware::kProductId);
}

TEST_F(Dravik, RunsASmallRunInOneRequestAndHandsTheInputsOnPipe5) {
  start(0x70000, true);
  // Loop-back sequence, interval 4, five outputs, two inputs: target 8, dropping three samples.
  const std::vector<std::uint16_t> outputs = {0x1000, 0x2000, 0x3000, 0x4000, 0x5000};
  const auto packet = smallRunPacket(4, {0x3800}, outputs, 2);
  const std::uint64_t before = clock_->nowMicroseconds();
  ASSERT_TRUE(host().out(231, (0x06 << 8) | 1, 0x2000, packet));
  EXPECT_GE(clock_->nowMicroseconds() - before, 8u * 4);
  std::uint16_t inputs[2] = {};
  const auto r = host().bulkRead(5, reinterpret_cast<std::uint8_t*>(inputs), 4);
  EXPECT_EQ(r.bytes, 4u);
  EXPECT_EQ(inputs[0], 0x4000);
  EXPECT_EQ(inputs[1], 0x5000);
  EXPECT_EQ(device().sequencer().position(), 0u);  // stopped and reset
  EXPECT_FALSE(host().bulkRead(5, reinterpret_cast<std::uint8_t*>(inputs), 4).ok);
}

TEST_F(Dravik, StartsARunWhenItsTimerReachesTheStartTime) {
  start(0x70000, true);
  ASSERT_TRUE(host().out(230, (0x06 << 8), 0x2000, {4, 0, 0, 0, 0x07, 0x40, 0x00, 0x20}));
  auto timer = [&] {
    const auto bytes = host().in(223, 0, 0, 8);
    return bytes.size() == 8 ? loadLittleEndian64(bytes.data()) : 0;
  };
  const std::uint64_t at = timer() + 1000;
  const std::uint64_t startsAt = clock_->nowMicroseconds() + 1000;  // the timer was read just now
  std::vector<std::uint8_t> when(8);
  storeLittleEndian64(when.data(), at);
  ASSERT_TRUE(host().out(227, 0x4007, 0x2001, when));
  sleep(startsAt - 1 - clock_->nowMicroseconds());
  EXPECT_EQ(device().sequencer().position(), 0u);
  sleep(1 + 400);
  EXPECT_EQ(device().sequencer().position(), 100u);
  EXPECT_GE(timer(), at);
  host().in(225, 1, 0, 4);  // bit 0: zero the timer
  EXPECT_EQ(timer(), kLatency);
}

TEST_F(Dravik, TheGenericDriverCarriesRequestsButNoDriverServices) {
  start(0x70000);
  auto generic = UsbHost(open("\\\\.\\EZUSB-0"));
  EXPECT_EQ(generic.in(197, 0x060C, 0, 8).size(), 8u);
  const auto r = generic.endpoint().control(kUsbReserve, nullptr, 0, nullptr, 0);
  EXPECT_FALSE(r.ok);
  EXPECT_TRUE(host().endpoint().control(kUsbReserve, nullptr, 0, nullptr, 0).ok);
  std::uint8_t descriptor[18] = {};
  EXPECT_EQ(generic.endpoint().control(kUsbDescriptor, descriptor, 18, descriptor, 18).bytes, 18u);
  EXPECT_EQ(loadLittleEndian16(descriptor + 8), DravikFirmware::kVendorId);
}

// Requests 211, 226 and 239 start a run alike in the model: which of them a host sent shows only in
// the trace, so tests of the library read the code there.
TEST_F(Dravik, TheThreeStartRequestsStartAlikeAndDifferOnlyInTheTrace) {
  std::vector<std::string> lines;
  for (std::uint8_t code : {211, 226, 239}) {
    start(0x70000, true);
    ASSERT_TRUE(host().out(222, 0));
    EXPECT_EQ(host().in(code, 0x4007, 0x2001, 1), std::vector<std::uint8_t>{1}) << int(code);
    sleep(10);
    EXPECT_EQ(device().sequencer().position(), 10u) << int(code);
    lines.push_back(device().trace().lines().back());
  }
  EXPECT_EQ(lines, (std::vector<std::string>{"vendor in 211 value=16391 index=8193 length=1",
                                             "vendor in 226 value=16391 index=8193 length=1",
                                             "vendor in 239 value=16391 index=8193 length=1"}));
}

// Every operation that crosses the bus waits the request latency before the device sees it; a
// download waits once per 64-byte request; what the driver answers itself costs nothing.
struct BusOperation {
  const char* what;
  std::function<void(UsbHost&)> run;
  std::uint64_t requests;
};

class RequestLatency : public Dravik, public ::testing::WithParamInterface<BusOperation> {};

TEST_P(RequestLatency, IsChargedForEachRequestOnTheBus) {
  for (std::uint32_t latency : {125u, 1000u}) {
    VirtualDeviceOptions options;
    options.kind = DeviceKind::kDravik;
    options.usbRequestMicroseconds = latency;
    options.usbBytesPerMicrosecond = 0;
    create(options);
    UsbHost usb(open("\\\\.\\KORAXU0"));
    const std::uint64_t before = clock_->nowMicroseconds();
    GetParam().run(usb);
    EXPECT_EQ(clock_->nowMicroseconds() - before, GetParam().requests * latency)
        << GetParam().what << " at " << latency;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Operations, RequestLatency,
    ::testing::Values(
        BusOperation{"vendor request", [](UsbHost& usb) { usb.in(197, 0, 0, 8); }, 1},
        BusOperation{"stalled request", [](UsbHost& usb) { usb.in(0xB7, 0, 0, 1); }, 1},
        BusOperation{"bulk write",
                     [](UsbHost& usb) {
                       const std::vector<std::uint16_t> words(256, 0x1234);
                       usb.bulkWrite(1, words.data(), 512);
                     },
                     1},
        BusOperation{"single-byte request", [](UsbHost& usb) { usb.singleByte(0xA0, 0xE600, 1); },
                     1},
        BusOperation{"download of 130 bytes",
                     [](UsbHost& usb) { usb.download(0, std::vector<std::uint8_t>(130)); }, 3},
        BusOperation{"driver version",
                     [](UsbHost& usb) {
                       std::array<std::uint8_t, 168> version{};
                       usb.endpoint().control(kUsbVersion, nullptr, 0, version.data(), 168);
                     },
                     0},
        BusOperation{
            "reserve",
            [](UsbHost& usb) { usb.endpoint().control(kUsbReserve, nullptr, 0, nullptr, 0); }, 0}));

// The ROM programmer's words one request each (the register form from 0x50000): a byte takes
// three requests. Below 50 µs a request they fit the page-write chip's 150 µs byte-load window; at
// the default latency the window lapses after the protection sequence and nothing is written.
struct PageLoad {
  std::uint32_t latency;
  std::uint8_t first;
  std::uint8_t second;
};

class PageLoadOverUsb : public Dravik, public ::testing::WithParamInterface<PageLoad> {};

TEST_P(PageLoadOverUsb, FitsTheByteLoadWindowOnlyWhileThreeRequestsDo) {
  VirtualDeviceOptions options;
  options.kind = DeviceKind::kDravik;
  options.usbFirmwareVersion = 0x50000;
  options.usbRequestMicroseconds = GetParam().latency;
  create(options);
  configureInterface(device().board(), romProgrammerImage, *clock_);
  UsbHost usb(open("\\\\.\\KORAXU0"));
  const auto busWrite = [&](std::uint16_t address, std::uint8_t byte) {
    EXPECT_TRUE(usb.out(234, static_cast<std::uint16_t>(0x9000 | byte), 0));
    EXPECT_TRUE(usb.out(234, address & 0x7FFF, 4));
    EXPECT_TRUE(usb.out(234, address | 0x8000, 4));
  };
  ASSERT_TRUE(usb.out(234, 0x8003, 0));
  busWrite(0x5555, 0xAA);
  busWrite(0x2AAA, 0x55);
  busWrite(0x5555, 0xA0);
  busWrite(0x1000, 0x11);
  busWrite(0x1001, 0x22);
  sleep(20000);
  ASSERT_TRUE(usb.out(234, 0x8002, 0));
  EXPECT_EQ(usb.in(221, 0x1000, 0, 1), std::vector<std::uint8_t>{GetParam().first});
  EXPECT_EQ(usb.in(221, 0x1001, 0, 1), std::vector<std::uint8_t>{GetParam().second});
}

INSTANTIATE_TEST_SUITE_P(Latencies, PageLoadOverUsb,
                         ::testing::Values(PageLoad{0, 0x11, 0x22}, PageLoad{49, 0x11, 0x22},
                                           PageLoad{50, 0xFF, 0xFF}, PageLoad{125, 0xFF, 0xFF}));

// A stalled sequencer: every request succeeds and the position stands still (what makes a short
// run time out on the host without a failed request); the firmware's own small run waits out its
// patience, then reads and answers as usual.
TEST_F(Dravik, AStalledSequencerAnswersEveryRequestWithAPositionStandingStill) {
  start(0x70000, true);
  ASSERT_TRUE(host().out(222, 0));
  ASSERT_TRUE(host().out(215, 1, 0x2000, {0x00, 0x38}));
  ASSERT_EQ(host().in(211, 0x4007, 0x2001, 1), std::vector<std::uint8_t>{1});
  sleep(100);
  device().faults().sequencerStalled = true;
  const std::uint32_t stalledAt = decodePosition(host().in(217, 0, 0, 4));
  sleep(100000);
  EXPECT_EQ(decodePosition(host().in(217, 0, 0, 4)), stalledAt);
  EXPECT_EQ(host().in(213, 0, 0, 1), std::vector<std::uint8_t>{0});

  const std::uint64_t before = clock_->nowMicroseconds();
  ASSERT_TRUE(host().out(231, (0x06 << 8) | 1, 0x2000, smallRunPacket(4, {0x3800}, {1, 2}, 2)));
  EXPECT_GE(clock_->nowMicroseconds() - before, 2'000'000u);
  std::uint16_t inputs[2] = {};
  EXPECT_TRUE(host().bulkRead(5, reinterpret_cast<std::uint8_t*>(inputs), 4).ok);
}

// With the interface FPGA unconfigured nothing drives the bus: every status and data read gives all
// ones, ready included, whatever command words came before.
TEST_F(Dravik, AnUnconfiguredInterfaceAnswersAllOnes) {
  start(0x70000);
  for (std::uint16_t word : {0x1002, 0x1001, 0x8008}) {
    ASSERT_TRUE(host().out(234, word, 0));
    EXPECT_EQ(host().in(235, 0, 0, 2), (std::vector<std::uint8_t>{0xFF, 0xFF})) << word;
    EXPECT_EQ(host().in(236, 0, 0, 2), (std::vector<std::uint8_t>{0xFF, 0xFF})) << word;
    EXPECT_EQ(host().in(217, 0, 0, 4), (std::vector<std::uint8_t>{0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(host().in(210, 0, 0, 1), std::vector<std::uint8_t>{1});
  }
}

}  // namespace
}  // namespace korax::sim::testing
