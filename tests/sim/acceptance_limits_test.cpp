// What the device refuses: requests outside their limits stall, words the interface cannot take
// are missed, a run needs its start-mode word.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "bringup/logic_images.h"
#include "sim/device_host.h"
#include "sim/position_counter.h"

namespace korax::sim::testing {
namespace {

class DravikLimits : public VirtualDeviceTest {
 protected:
  UsbHost& start(std::uint32_t version, std::uint32_t fifo = 0x100000) {
    VirtualDeviceOptions options;
    options.kind = DeviceKind::kDravik;
    options.usbFirmwareVersion = version;
    options.fifoSamples = fifo;
    create(options);
    configureInterface(
        device().board(),
        fifo == 0x40000 ? std::span(interfaceImage256K) : std::span(interfaceImage1M), *clock_);
    host_ = std::make_unique<UsbHost>(open("\\\\.\\KORAXU0"));
    return *host_;
  }
  UsbHost& host() { return *host_; }

 private:
  std::unique_ptr<UsbHost> host_;
};

struct Limit {
  const char* what;
  bool in;
  std::uint8_t code;
  std::uint16_t value;
  std::uint16_t index;
  std::vector<std::uint8_t> data;
  bool answered;
};

class ControlLimits : public DravikLimits, public ::testing::WithParamInterface<Limit> {};

TEST_P(ControlLimits, StallWhatTheFirmwareRefuses) {
  const Limit& l = GetParam();
  start(0x70000);
  std::vector<std::uint8_t> data = l.data;
  const auto r = host().request(l.in, l.code, l.value, l.index, data.data(),
                                static_cast<std::uint32_t>(data.size()));
  EXPECT_EQ(r.ok, l.answered) << l.what;
}

std::vector<std::uint8_t> setupPacket(std::uint8_t entries) {
  std::vector<std::uint8_t> packet = {4, 0, 0, 0, 0x07, 0x40, 0x01, 0x20};
  for (int i = 0; i < entries; ++i) appendWord(packet, 0x1800);
  return packet;
}

INSTANTIATE_TEST_SUITE_P(
    Requests, ControlLimits,
    ::testing::Values(
        Limit{"230, 27 entries: 62 bytes", false, 230, 27, 0x2000, setupPacket(27), true},
        Limit{"230, 28 entries: 64 bytes", false, 230, 28, 0x2000, setupPacket(28), false},
        Limit{"215, 2 entries in 4 bytes", false, 215, 2, 0x2000, {0, 0x38, 0, 0x38}, true},
        Limit{"215, 2 entries in 6 bytes", false, 215, 2, 0x2000, {0, 0x38, 0, 0x38, 0, 0}, false},
        Limit{"215, 2 entries in 2 bytes", false, 215, 2, 0x2000, {0, 0x38}, false},
        Limit{"237 reads a whole 64-byte packet", true, 237, 64, 0, std::vector<std::uint8_t>(64),
              true},
        Limit{"231, 31 inputs", false, 231, 0x0200, 0x2000,
              smallRunPacket(4, {}, {}, 31, 10, 34, 35), true},
        Limit{"231, 32 inputs", false, 231, 0x0200, 0x2000,
              smallRunPacket(4, {}, {}, 32, 10, 35, 36), false},
        Limit{"231, target one early", false, 231, 0x0200, 0x2000,
              smallRunPacket(4, {}, {}, 2, 10, 4, 5), false},
        Limit{"231, next state not the next position", false, 231, 0x0200, 0x2000,
              smallRunPacket(4, {}, {}, 2, 10, 5, 7), false},
        Limit{"214, index 0", true, 214, 10, 0, {0}, true},
        Limit{"214, configuration word", true, 214, 10, 0x2019, {0}, true},
        Limit{"214, run word as index", true, 214, 10, 0x2001, {0}, false},
        Limit{"212, stop word with input mode", true, 212, 0x200C, 0, {0}, true},
        Limit{"212, run word", true, 212, 0x2001, 0, {0}, false},
        Limit{"229, stop word", true, 229, 0x2000, 0, {0}, true},
        Limit{"229, reset word", true, 229, 0x4000, 0, {0}, false}));

// The small run's counter states are those of the FIFO the device has: the 1M table's states
// name other positions on the 256K FIFO.
TEST_F(DravikLimits, SmallRunStatesComeFromTheTableOfTheDevicesFifo) {
  start(0x70000, 0x40000);
  EXPECT_FALSE(host().out(231, 0x0200, 0x2000, smallRunPacket(4, {}, {}, 2, 10, 5, 6)));
  EXPECT_TRUE(host().out(231, 0x0200, 0x2000, smallRunPacket(4, {}, {}, 2, 9, 5, 6)));
}

// The self-test's small run (start mode 0x4007) starts although no external trigger is connected;
// one that waits for the trigger (0x4003) does not.
TEST_F(DravikLimits, TheSelfTestsSmallRunStartsWithoutAnExternalTrigger) {
  for (const std::uint8_t startMode : {0x07, 0x03}) {
    start(0x70000);
    const std::uint64_t before = clock_->nowMicroseconds();
    std::vector<std::uint8_t> packet = smallRunPacket(4, {0x3800}, {0x2000, 0x4000}, 2, 10, 5, 6);
    packet[4] = startMode;
    ASSERT_TRUE(host().out(231, 0x0601, 0x2000, packet));
    EXPECT_EQ(device().sequencer().runStartTime() > before, startMode == 0x07) << int(startMode);
  }
}

// Pipe-0 reads: from 0x60000 each needs its request 208; before it at most one block moves.
TEST_F(DravikLimits, Pipe0ReadsNeedTheirAnnouncementOrFitOneBlock) {
  std::vector<std::uint8_t> buffer(1024);
  start(0x60000);
  EXPECT_FALSE(host().bulkRead(0, buffer.data(), 512).ok);
  ASSERT_TRUE(host().out(208, 0, 256));
  EXPECT_EQ(host().bulkRead(0, buffer.data(), 512).bytes, 512u);
  start(0x50002);  // 8 packets: 512-byte blocks
  EXPECT_TRUE(host().bulkRead(0, buffer.data(), 512).ok);
  EXPECT_FALSE(host().bulkRead(0, buffer.data(), 1024).ok);
  start(0x50001);
  ASSERT_TRUE(host().out(208, 1024));
  EXPECT_FALSE(host().bulkRead(0, buffer.data(), 1024).ok);
}

// The interface through the PCI driver, the host waiting for ready before set-up words.
class InterfaceLimits : public VirtualDeviceTest {
 protected:
  void SetUp() override {
    configureInterface(device().board(), interfaceImage1M, *clock_);
    host_ = std::make_unique<PciHost>(open("\\\\.\\KORAX"), clock_.get());
    for (std::uint16_t word : {0x2081, 0x2090, 0x20A0, 0x2041, 0x2050, 0x2060, 0x2070, 0x20B0})
      host_->command(word);  // one entry 0x0001: input 1, no output; one step a microsecond
  }
  PciHost& host() { return *host_; }
  bool runsAfter(std::uint16_t startMode) {
    host().command(startMode);
    host().command(0x2001);
    clock_->advance(10);
    return device().sequencer().running();
  }

 private:
  std::unique_ptr<PciHost> host_;
};

TEST_F(InterfaceLimits, MissesASetupWordThatComesWhileItIsBusy) {
  const std::uint16_t words[] = {0x2011, 0x2019};  // one run: the second word 0.5 µs after
  host().waitReady();
  host().write(0, words);
  EXPECT_EQ(device().board().configurationWord(), 0x2011);
  host().command(0x2019);  // after a ready wait
  EXPECT_EQ(device().board().configurationWord(), 0x2019);
}

// One select register: the data register's traffic goes where the last select word points.
TEST_F(InterfaceLimits, WritesDataIntoTheFifoOnlyWhileTheWriteSelectIsTheLastSelect) {
  const std::vector<std::uint16_t> samples = {1, 2, 3};
  host().write(4, samples);
  EXPECT_EQ(device().sequencer().hostWriteCount(), 0u) << "the select after the logic starts";
  host().command(0x1003);
  host().write(4, samples);
  EXPECT_EQ(device().sequencer().hostWriteCount(), 3u);
  for (std::uint16_t select : {0x1000, 0x1001, 0x1002}) {
    host().command(select);
    host().write(4, samples);
    EXPECT_EQ(device().sequencer().hostWriteCount(), 3u) << std::hex << select;
  }
  host().command(0x1003);
  host().command(0x1006);  // clears clipping, keeps the select
  host().write(4, samples);
  EXPECT_EQ(device().sequencer().hostWriteCount(), 6u);
  // A read under the write select gives the status word and takes no sample.
  EXPECT_EQ(host().read(4, 1)[0] & 0xFFF0, device().board().statusWord() & 0xFFF0);
  EXPECT_EQ(device().sequencer().hostReadCount(), 0u);
}

// A newly loaded logic's FIFO counters hold what the flip-flops came up with until the host's
// acquisition reset: a host that skipped it would read a FIFO that is not empty.
TEST_F(InterfaceLimits, ANewLogicsFifoCountersClearOnlyAtTheAcquisitionReset) {
  configureInterface(device().board(), interfaceImage1M, *clock_, false);
  EXPECT_NE(device().sequencer().position(), 0u);
  EXPECT_TRUE(device().sequencer().overflow());
  EXPECT_NE(device().board().statusWord() & kStatusOverflow, 0);
  host().command(0x4000);
  host().command(0x4003);
  EXPECT_EQ(device().sequencer().position(), 0u);
  EXPECT_EQ(device().sequencer().hostReadCount(), 0u);
  EXPECT_EQ(device().sequencer().hostWriteCount(), 0u);
  EXPECT_FALSE(device().sequencer().overflow());
}

TEST_F(InterfaceLimits, StartsARunOnlyAfterAStartModeWord) {
  host().command(0x2001);
  clock_->advance(10);
  EXPECT_FALSE(device().sequencer().running()) << "run word alone";
  EXPECT_FALSE(runsAfter(0x4006)) << "start mode without bit 0";
  EXPECT_FALSE(runsAfter(0x4017)) << "not a start-mode word";
  EXPECT_TRUE(runsAfter(0x4005));
  host().command(0x2000);
  host().command(0x2001);
  clock_->advance(10);
  EXPECT_FALSE(device().sequencer().running()) << "a second run word after a stop";
}

// The held reset and the start discipline together: while 0x4000 is held an armed start does not
// run and data writes are dropped even after the write select; the start-mode word that releases
// it arms the next start.
TEST_F(InterfaceLimits, AHeldResetStopsTheStartAndDropsWritesUntilItsRelease) {
  const std::vector<std::uint16_t> samples = {1, 2, 3};
  host().command(0x1003);
  host().command(0x4007);
  host().command(0x4000);
  host().write(4, samples);
  EXPECT_EQ(device().sequencer().hostWriteCount(), 0u);
  host().command(0x2001);
  clock_->advance(10);
  EXPECT_FALSE(device().sequencer().running()) << "run word while held";
  host().command(0x4005);
  host().write(4, samples);
  EXPECT_EQ(device().sequencer().hostWriteCount(), 3u);
  host().command(0x2001);
  clock_->advance(10);
  EXPECT_TRUE(device().sequencer().running());
}

TEST_F(InterfaceLimits, AnExternalTriggerStartWaitsForTheTriggerByDefault) {
  EXPECT_FALSE(runsAfter(0x4003));
  device().board().fireExternalTrigger();
  clock_->advance(10);
  EXPECT_TRUE(device().sequencer().running());
}

}  // namespace
}  // namespace korax::sim::testing
