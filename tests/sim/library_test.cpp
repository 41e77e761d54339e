// The library's own transport on the virtual device, end to end on the virtual clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "api/device_record.h"
#include "bringup/logic_download.h"
#include "bringup/logic_images.h"
#include "korax.h"
#include "platform/hosted_platform.h"
#include "sim/device_host.h"
#include "transport/register_transport.h"

namespace korax::sim::testing {
namespace {

class OnTheLibrary : public ::testing::Test {
 protected:
  VirtualDevice& attach(VirtualDeviceOptions options) {
    options.trace = trace_;
    devices_.push_back(std::make_unique<VirtualDevice>(options, clock_));
    devices_.back()->attach(config_);
    return *devices_.back();
  }
  void install() {
    config_.clock = clock_;
    platform_.emplace(config_);
    scoped_.emplace(*platform_);
  }
  DeviceRecord* record() { return reinterpret_cast<DeviceRecord*>(storage_.data()); }
  std::uint8_t romByte(std::uint16_t address) {
    // Ports are the record's: 0 and 4 on the drivers, the I/O addresses on direct access.
    EXPECT_EQ(KORAX_SingleWriteROM34(record(), record()->commandPort, 0x8000), 0);
    EXPECT_EQ(KORAX_SingleWriteROM34(record(), record()->commandPort, 0x8002), 0);
    EXPECT_EQ(KORAX_SingleWriteROM34(record(), record()->dataPort, address), 0);
    std::uint16_t word = 0;
    EXPECT_EQ(KORAX_SingleReadROM4(record(), &word), 0);
    return static_cast<std::uint8_t>(word);
  }
  bool traced(const std::string& line) {
    const auto lines = trace_->lines();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }

  std::shared_ptr<platform::VirtualClock> clock_ = std::make_shared<platform::VirtualClock>();
  std::shared_ptr<platform::Trace> trace_ = std::make_shared<platform::Trace>();
  platform::HostedConfig config_;
  std::vector<std::unique_ptr<VirtualDevice>> devices_;
  std::optional<platform::HostedPlatform> platform_;
  std::optional<platform::ScopedServices> scoped_;
  std::vector<std::uint8_t> storage_ = std::vector<std::uint8_t>(16500, 0);
};

TEST_F(OnTheLibrary, OpensTheThirdCardAndReadsItsRomByte) {
  attach({});
  VirtualDeviceOptions third;
  third.deviceNumber = 2;
  third.fifoSamples = 0x40000;
  attach(third);
  install();
  ASSERT_EQ(KORAX_Open(record(), KORAX_SELECTOR_PCI(2)), 0);
  EXPECT_EQ(romByte(3), 0x00);  // the 256K card
  EXPECT_TRUE(traced("open \\\\.\\KORAXD2"));
  EXPECT_EQ(KORAX_Close(record()), 1);
  EXPECT_TRUE(traced("write 0: 2000 4000 1000 8000"));
}

TEST_F(OnTheLibrary, OpensTheDravikAndLearnsItsFirmware) {
  VirtualDeviceOptions dravik;
  dravik.kind = DeviceKind::kDravik;
  dravik.usbFirmwareVersion = 0x60000;
  dravik.usbBlockCount = 4;
  dravik.serialNumber = 4711;
  attach(dravik);
  install();
  ASSERT_EQ(KORAX_Open(record(), KORAX_SELECTOR_DRAVIK(0)), 0);
  std::int32_t blocks = 0, version = 0, serial = 0;
  ASSERT_EQ(KORAX_GetUSBInfo(record(), nullptr, &blocks, &version, &serial), 0);
  EXPECT_EQ(blocks, 4);
  EXPECT_EQ(version, 0x60000);
  EXPECT_EQ(serial, 4711);
  EXPECT_EQ(romByte(3), 0x01);
  KORAX_Close(record());
}

// The library's register path on every form the Dravik's firmware versions call for.
class OnEveryFirmware : public OnTheLibrary, public ::testing::WithParamInterface<std::uint32_t> {};

TEST_P(OnEveryFirmware, TheRomByteReadGoesThroughTheDravik) {
  VirtualDeviceOptions dravik;
  dravik.kind = DeviceKind::kDravik;
  dravik.usbFirmwareVersion = GetParam();
  VirtualDevice& device = attach(dravik);
  device.programRom().contents()[0x0777] = 0x3C;
  install();
  ASSERT_EQ(KORAX_Open(record(), KORAX_SELECTOR_DRAVIK(0)), 0);
  EXPECT_EQ(romByte(0x0777), 0x3C);
  KORAX_Close(record());
}

INSTANTIATE_TEST_SUITE_P(Versions, OnEveryFirmware,
                         ::testing::Values(0x20000u, 0x40000u, 0x50000u, 0x50001u, 0x50002u,
                                           0x50003u, 0x50006u, 0x60000u, 0x70000u));

// Input samples read through the library's read stream on each read form of the Dravik's
// firmware: every sample the sequencer produced arrives once and in order, however a read is cut
// into blocks, announced tails and short requests.
class ReadStreamOnEveryFirmware : public OnTheLibrary,
                                  public ::testing::WithParamInterface<std::uint32_t> {};

TEST_P(ReadStreamOnEveryFirmware, DeliversEverySampleInOrder) {
  VirtualDeviceOptions dravik;
  dravik.kind = DeviceKind::kDravik;
  dravik.usbFirmwareVersion = GetParam();
  VirtualDevice& device = attach(dravik);
  InterfaceBoard& board = device.board();
  configureInterface(board, interfaceImage1M, *clock_);
  // One entry sampling input 2, one step a microsecond; reset, then run.
  for (std::uint16_t word : {0x2081, 0x2090, 0x20A0, 0x2042, 0x2050, 0x2068, 0x2070, 0x20B0, 0x2041,
                             0x2050, 0x2060, 0x2070, 0x4000, 0x4003, 0x4007, 0x2001}) {
    board.writeCommand(word);
    clock_->advance(kDefaultBusyMicroseconds);  // ready again before the next word
  }
  install();
  ASSERT_EQ(KORAX_Open(record(), KORAX_SELECTOR_DRAVIK(0)), 0);
  std::vector<std::uint16_t> received;
  // Every length that changes the wire: the 64-byte short read and just past it, whole 512-byte
  // blocks with tails of 62, 64 and 66 bytes, a 65,536-byte block with a 64- and a 66-byte tail.
  for (std::int32_t count :
       {1, 31, 32, 33, 256, 276, 287, 288, 289, 300, 32800, 32801, 40000, 70000}) {
    clock_->advance(static_cast<std::uint64_t>(count));
    std::vector<std::uint16_t> words(static_cast<std::size_t>(count));
    ASSERT_EQ(record()->readWords(record(), record()->dataPort, count, words.data()), 0) << count;
    received.insert(received.end(), words.begin(), words.end());
  }
  const GroundTruth& truth = device.groundTruth();
  ASSERT_GE(truth.inputs.size(), received.size());
  EXPECT_TRUE(std::equal(received.begin(), received.end(), truth.inputs.begin()));
  EXPECT_EQ(truth.overReads, 0u);
  EXPECT_FALSE(device.sequencer().overflow());
  KORAX_Close(record());
}

INSTANTIATE_TEST_SUITE_P(Versions, ReadStreamOnEveryFirmware,
                         ::testing::Values(0x20000u, 0x50001u, 0x50002u, 0x50003u, 0x60000u,
                                           0x70000u));

// Data runs (FIFO samples) and command runs (here the auxiliary output's shift words) written
// through the library's write stream on each write form: every word arrives once and in order.
class WriteStreamOnEveryFirmware : public OnTheLibrary,
                                   public ::testing::WithParamInterface<std::uint32_t> {};

TEST_P(WriteStreamOnEveryFirmware, DeliversEveryWordInOrder) {
  VirtualDeviceOptions dravik;
  dravik.kind = DeviceKind::kDravik;
  dravik.usbFirmwareVersion = GetParam();
  VirtualDevice& device = attach(dravik);
  configureInterface(device.board(), interfaceImage1M, *clock_);
  install();
  ASSERT_EQ(KORAX_Open(record(), KORAX_SELECTOR_DRAVIK(0)), 0);
  std::vector<std::uint16_t> samples(3000);
  for (std::size_t i = 0; i < samples.size(); ++i)
    samples[i] = static_cast<std::uint16_t>(5 * i + 1);
  // The FIFO write select, which the library writes before its writes (once from 0x50000).
  ASSERT_EQ(KORAX_SingleWriteROM34(record(), record()->commandPort, 0x1003), 0);
  const std::uint16_t* next = samples.data();
  for (std::int32_t count : {1, 255, 256, 257, 2231}) {
    ASSERT_EQ(record()->writeWords(record(), record()->dataPort, count, next), 0) << count;
    next += count;
  }
  EXPECT_EQ(device.sequencer().hostWriteCount(), samples.size());
  EXPECT_TRUE(std::equal(samples.begin(), samples.end(), device.sequencer().memory().begin()));

  std::vector<std::uint16_t> shift;
  std::uint16_t expected = 0;
  for (int i = 0; i < 299; ++i) {
    const bool one = i % 3 == 0;
    shift.push_back(one ? 0x8003 : 0x8001);
    expected = static_cast<std::uint16_t>(expected >> 1 | (one ? 0x8000 : 0));
  }
  shift.push_back(0x8005);
  ASSERT_EQ(record()->writeWords(record(), record()->commandPort, 300, shift.data()), 0);
  EXPECT_EQ(device.board().auxiliaryOutput(), expected);
  KORAX_Close(record());
}

INSTANTIATE_TEST_SUITE_P(Versions, WriteStreamOnEveryFirmware,
                         ::testing::Values(0x20000u, 0x50000u, 0x50005u, 0x50006u, 0x60001u));

// The interface is busy after each command word for longer than a driver call on the PCI card and
// than a request on the Dravik: a set-up word the library writes without its ready wait is lost on
// every path, and taken after the wait.
struct BusyPath {
  const char* what;
  DeviceKind kind;
  std::uint32_t version;
};

class ReadyWaitOnEveryPath : public OnTheLibrary, public ::testing::WithParamInterface<BusyPath> {};

TEST_P(ReadyWaitOnEveryPath, ASetupWordWrittenWhileBusyIsLost) {
  VirtualDeviceOptions options;
  options.kind = GetParam().kind;
  options.usbFirmwareVersion = GetParam().version;
  VirtualDevice& device = attach(options);
  configureInterface(device.board(), interfaceImage1M, *clock_);
  install();
  ASSERT_EQ(KORAX_Open(record(), options.kind == DeviceKind::kDravik ? KORAX_SELECTOR_DRAVIK(0)
                                                                     : KORAX_SELECTOR_PCI(0)),
            0);
  ASSERT_EQ(writeCommandWhenReady(record(), 0x2011), 0);
  ASSERT_EQ(writeRegister(record(), record()->commandPort, 0x2019), 0);
  EXPECT_EQ(device.board().configurationWord(), 0x2011) << "a word written while busy";
  ASSERT_EQ(writeCommandWhenReady(record(), 0x2019), 0);
  EXPECT_EQ(device.board().configurationWord(), 0x2019);
  // Right behind a latched word: a USB request (125 us) comes within its busy time, so only the
  // wait lets this one in.
  ASSERT_EQ(writeCommandWhenReady(record(), 0x2011), 0);
  EXPECT_EQ(device.board().configurationWord(), 0x2011) << "a waited word right after another";
  KORAX_Close(record());
}

INSTANTIATE_TEST_SUITE_P(Paths, ReadyWaitOnEveryPath,
                         ::testing::Values(BusyPath{"PCI_card", DeviceKind::kPciCard, 0},
                                           BusyPath{"Dravik_2_0", DeviceKind::kDravik, 0x20000},
                                           BusyPath{"Dravik_5_0", DeviceKind::kDravik, 0x50000},
                                           BusyPath{"Dravik_7_0", DeviceKind::kDravik, 0x70000}),
                         [](const auto& param) { return std::string(param.param.what); });

// The image loads are the library's own, through its register transport and with its own waits.
class LibraryLoads : public OnTheLibrary {
 protected:
  void write(std::int32_t port, std::uint16_t word) {
    ASSERT_EQ(KORAX_SingleWriteROM34(record(), port, word), 0);
  }
  void loadCommandImage(const std::uint8_t (&image)[kInterfaceImageBytes]) {
    ASSERT_EQ(korax::loadCommandImage(record(), image), 0);
  }
  void loadDataImage(const std::uint8_t (&image)[kIsolatedImageBytes]) {
    ASSERT_EQ(korax::loadDataImage(record(), image), 0);
  }
};

// The three image loads of an initialization on each write form of the Dravik: command-port
// chunks of 256 words (pipe 2, or pipe 1 framed by request 233), data-port chunks of 512 words
// (cut into blocks, or whole from 0x50006).
class ImageLoadsOnEveryFirmware : public LibraryLoads,
                                  public ::testing::WithParamInterface<std::uint32_t> {};

TEST_P(ImageLoadsOnEveryFirmware, ConfigureBothFpgas) {
  VirtualDeviceOptions dravik;
  dravik.kind = DeviceKind::kDravik;
  dravik.usbFirmwareVersion = GetParam();
  VirtualDevice& device = attach(dravik);
  install();
  ASSERT_EQ(KORAX_Open(record(), KORAX_SELECTOR_DRAVIK(0)), 0);
  loadCommandImage(loaderImage);
  EXPECT_EQ(device.board().signature(), 60);
  loadDataImage(isolatedImageDynamicClamp);
  EXPECT_EQ(device.board().signature(), 60);
  EXPECT_EQ(device.board().isolatedDesign(), LogicDesign::kIsolatedDynamicClamp);
  loadCommandImage(interfaceImage256K);
  EXPECT_EQ(device.board().signature(), 59);
  EXPECT_EQ(device.sequencer().fifoSamples(), 0x40000u);
  KORAX_Close(record());
}

INSTANTIATE_TEST_SUITE_P(Versions, ImageLoadsOnEveryFirmware,
                         ::testing::Values(0x20000u, 0x50000u, 0x50005u, 0x50006u, 0x60001u));

// The program ROM's block writer as the library runs it on the PCI card (NT driver, each driver
// call charged its default cost): bus writes through the ROM-programmer logic and the fixed waits
// of the library's own spinMicroseconds, then the read-back. The chips' own times decide: the
// library's waits are long enough, shortened ones are not.
struct RomWaits {
  const char* what;
  RomChipKind chip;
  std::int32_t pageWait;   // page-write chip: after each page
  std::int32_t eraseWait;  // sector-erase chip: after the sector erase
  bool programmed;
};

class RomWriterWaits : public LibraryLoads, public ::testing::WithParamInterface<RomWaits> {
 protected:
  static constexpr std::uint16_t kBlock = 0x1000;

  void command(std::uint16_t word) { write(record()->commandPort, word); }
  void data(std::uint16_t word) { write(record()->dataPort, word); }
  std::uint16_t readData() {
    std::int32_t word = 0;
    EXPECT_EQ(readRegister(record(), record()->dataPort, &word), 0);
    return static_cast<std::uint16_t>(word);
  }
  void busWrite(std::uint16_t address, std::uint8_t byte) {
    command(static_cast<std::uint16_t>(0x9000 | byte));
    data(address & 0x7FFF);
    data(address | 0x8000);
  }
  void romCommand(std::uint8_t code) {
    busWrite(0x5555, 0xAA);
    busWrite(0x2AAA, 0x55);
    busWrite(0x5555, code);
    if (code == 0x90 || code == 0xF0) sleepAtLeastMicroseconds(10);
  }
  std::uint16_t identify() {
    loadCommandImage(romProgrammerImage);
    command(0x8003);
    romCommand(0x90);
    command(0x8002);
    data(0);
    const std::uint16_t high = readData() & 0xFF;
    data(1);
    const std::uint16_t low = readData() & 0xFF;
    loadCommandImage(romProgrammerImage);
    command(0x8003);
    romCommand(0xF0);
    command(0x8002);
    return static_cast<std::uint16_t>(high << 8 | low);
  }
  void writeBlock(const std::vector<std::uint8_t>& block, const RomWaits& waits) {
    const bool sector = identify() == 0xBFB5;
    loadCommandImage(romProgrammerImage);
    command(0x8003);
    if (sector) {
      romCommand(0x80);
      busWrite(0x5555, 0xAA);
      busWrite(0x2AAA, 0x55);
      command(0x9030);
      data(kBlock);
      data(kBlock | 0x8000);
      spinMicroseconds(record(), waits.eraseWait);
      for (std::uint16_t i = 0; i < block.size(); ++i) {
        romCommand(0xA0);
        busWrite(static_cast<std::uint16_t>(kBlock + i), block[i]);
        spinMicroseconds(record(), 20);
      }
    } else {
      for (std::uint16_t page = 0; page < block.size(); page += 128) {
        romCommand(0xA0);
        for (std::uint16_t i = page; i < page + 128; ++i)
          busWrite(static_cast<std::uint16_t>(kBlock + i), block[i]);
        spinMicroseconds(record(), waits.pageWait);
      }
    }
    command(0x8002);
    sleepAtLeastMicroseconds(10);
  }
};

TEST_P(RomWriterWaits, DecideWhetherTheBlockIsProgrammed) {
  VirtualDeviceOptions card;
  card.programRom = GetParam().chip;
  VirtualDevice& device = attach(card);
  std::fill_n(device.programRom().contents().begin() + kBlock, 4096, 0x00);  // old contents
  install();
  ASSERT_EQ(KORAX_Open(record(), KORAX_SELECTOR_PCI(0)), 0);
  std::vector<std::uint8_t> block(4096);
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<std::uint8_t>(i * 13 + 1);
  writeBlock(block, GetParam());
  std::size_t wrong = 0;
  for (std::uint16_t i = 0; i < block.size(); ++i)
    wrong += romByte(static_cast<std::uint16_t>(kBlock + i)) != block[i] ? 1 : 0;
  EXPECT_EQ(wrong == 0, GetParam().programmed) << GetParam().what << ": " << wrong << " wrong";
}

INSTANTIATE_TEST_SUITE_P(
    Chips, RomWriterWaits,
    ::testing::Values(
        RomWaits{"page chip, 10 ms a page", RomChipKind::kPageWrite, 10000, 0, true},
        RomWaits{"page chip, 0.4 ms a page", RomChipKind::kPageWrite, 400, 0, false},
        RomWaits{"sector chip, 10 ms erase", RomChipKind::kSectorErase, 0, 10000, true},
        RomWaits{"sector chip, 1 ms erase", RomChipKind::kSectorErase, 0, 1000, false}));

// The register form of the acquisition reset, 0x4000, the 5 µs spin (ten data-port reads), 0x4003,
// with the select left at 0x1000 as it is on a Dravik whose ready wait is request 210: the reads
// take no samples, so the first run after the reset is read from its first sample on.
struct ResetPath {
  const char* what;
  DeviceKind kind;
  std::uint32_t version;
  bool koraxUsbDriver;
};

class HeldResetOnEveryPath : public OnTheLibrary, public ::testing::WithParamInterface<ResetPath> {
 protected:
  // The generic driver is tried only when the test marker file is in the current directory.
  void markTestDravik() {
    const auto directory = std::filesystem::temp_directory_path() / "korax-sim-held-reset";
    std::filesystem::create_directories(directory);
    std::ofstream(directory / "TestDravik.on") << "";
    config_.currentDirectory = directory.string();
  }
  void command(std::uint16_t word) {
    ASSERT_EQ(writeRegister(record(), record()->commandPort, word), 0) << std::hex << word;
  }
  void commandWhenReady(std::uint16_t word) {
    ASSERT_EQ(waitReady(record()), 0);
    command(word);
  }
};

TEST_P(HeldResetOnEveryPath, ReadsNoSamples) {
  const ResetPath& path = GetParam();
  VirtualDeviceOptions options;
  options.kind = path.kind;
  options.usbFirmwareVersion = path.version;
  options.koraxUsbDriver = path.koraxUsbDriver;
  VirtualDevice& device = attach(options);
  configureInterface(device.board(), interfaceImage1M, *clock_);
  // One entry sampling input 2, one step a microsecond; a first run leaves samples in the FIFO.
  for (std::uint16_t word : {0x2081, 0x2090, 0x20A0, 0x2042, 0x2050, 0x2068, 0x2070, 0x20B0, 0x2041,
                             0x2050, 0x2060, 0x2070, 0x4000, 0x4003, 0x4007, 0x2001}) {
    device.board().writeCommand(word);
    clock_->advance(kDefaultBusyMicroseconds);  // ready again before the next word
  }
  clock_->advance(100);
  if (!path.koraxUsbDriver) markTestDravik();
  install();
  ASSERT_EQ(KORAX_Open(record(), path.kind == DeviceKind::kDravik ? KORAX_SELECTOR_DRAVIK(0)
                                                                  : KORAX_SELECTOR_PCI(0)),
            0);
  command(0x2000);
  command(0x4000);
  ASSERT_EQ(spinMicroseconds(record(), 5), 0);
  command(0x4003);
  EXPECT_EQ(device.sequencer().hostReadCount(), 0u);

  commandWhenReady(0x4007);
  commandWhenReady(0x2001);
  clock_->advance(1000);
  command(0x1000);
  std::vector<std::uint16_t> samples(20);
  ASSERT_EQ(record()->readWords(record(), record()->dataPort, 20, samples.data()), 0);
  const GroundTruth& truth = device.groundTruth();
  ASSERT_GE(truth.inputs.size(), samples.size());
  EXPECT_TRUE(std::equal(samples.begin(), samples.end(), truth.inputs.begin()));
  KORAX_Close(record());
}

INSTANTIATE_TEST_SUITE_P(
    Paths, HeldResetOnEveryPath,
    ::testing::Values(ResetPath{"PCI card", DeviceKind::kPciCard, 0, true},
                      ResetPath{"Dravik below 0x20002", DeviceKind::kDravik, 0x20001, true},
                      ResetPath{"generic driver", DeviceKind::kDravik, 0x40000, false}),
    [](const auto& param) {
      std::string name = param.param.what;
      std::replace_if(
          name.begin(), name.end(), [](char c) { return !std::isalnum(c); }, '_');
      return name;
    });

TEST_F(OnTheLibrary, ClosesWithoutStoppingADeviceAnotherClientHolds) {
  VirtualDevice& card = attach({});
  install();
  ASSERT_EQ(KORAX_Open(record(), KORAX_SELECTOR_PCI(0)), 0);
  card.setHeldByAnotherClient(true);
  EXPECT_EQ(KORAX_Close(record()), 1);
  EXPECT_TRUE(traced("reserve -> fail 170"));
  EXPECT_FALSE(traced("write 0: 2000 4000 1000 8000"));
}

TEST_F(OnTheLibrary, ReachesTheSecondCardThroughTheVxdOnWindows9x) {
  VirtualDeviceOptions card;
  card.pciDriver = PciDriverForm::kVxd;
  card.deviceNumber = 1;
  card.fifoSamples = 0x40000;
  attach(card);
  config_.platformId = platform::kPlatformWindows9x;
  install();
  ASSERT_EQ(KORAX_Open(record(), KORAX_SELECTOR_PCI(1)), 0);
  EXPECT_EQ(romByte(3), 0x00);
  EXPECT_EQ(KORAX_Close(record()), 1);
  EXPECT_TRUE(traced("open \\\\.\\KORAXD1"));
}

TEST_F(OnTheLibrary, ReachesTheCardByDirectPortsOnWin32s) {
  VirtualDeviceOptions card;
  card.ioBase = 0x340;
  devices_.push_back(std::make_unique<VirtualDevice>(card, clock_));
  devices_.back()->attach(config_);
  config_.platformId = platform::kPlatformWin32s;
  config_.ioPortAddress = 0x340;
  install();
  ASSERT_EQ(KORAX_Open(record(), KORAX_SELECTOR_PCI(0)), 0);
  EXPECT_EQ(romByte(3), 0x01);
  EXPECT_EQ(devices_.back()->trace().lines().back(), "port-read 0x344: 1 word");
}

}  // namespace
}  // namespace korax::sim::testing
