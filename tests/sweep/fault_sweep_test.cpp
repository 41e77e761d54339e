// A fault at every driver operation. Each scenario runs once on a fresh virtual device to learn its
// driver operations (the wire trace); then, from a fresh device each time, again with operation k
// struck: failed (general failure, and busy, last error 170), its count cut short, or, for the
// Dravik's acknowledged requests, answered with a byte other than 1. The call must give a status
// that the failing step gives (a failure never reported as success, unless the step's failure is
// not acted on), the record must close, and the device must open and initialize again.
//
// By default every kind of operation of every step is struck at its first occurrence, so are the
// operations either side of the first edges between steps, and a fixed sample of the rest;
// KORAX_FAULT_SWEEP=all strikes every operation.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "api/device_record.h"
#include "korax.h"
#include "platform/hosted_platform.h"
#include "sim/dravik_firmware_text.h"
#include "sim/virtual_device.h"
#include "support/dravik_firmware_file.h"
#include "u2f/temp_dir.h"

namespace korax::testing {
namespace {

using sim::DeviceKind;
using sim::DriverFault;
using sim::FaultEffect;
using sim::VirtualDeviceOptions;

// ---- What a struck operation gives ----

// The status of the transport step whose driver operation (a trace line) failed.
int32_t failureStatus(const std::string& line) {
  if (line.starts_with("open ")) return KORAX_ERROR_DRIVER_NOT_INSTALLED;
  if (line.starts_with("select ")) return KORAX_ERROR_SELECT_PORT;
  // Inside a write stream: the frame of a command run; the register write and ROM word requests.
  for (const char* write : {"vendor out 233 ", "vendor out 234 ", "vendor in 236 "})
    if (line.starts_with(write)) return KORAX_ERROR_DRIVER_WRITE;
  // Inside a read stream: the announcement and the short read.
  for (const char* read : {"vendor out 208 ", "vendor in 237 "})
    if (line.starts_with(read)) return KORAX_ERROR_DRIVER_READ;
  for (const char* usb : {"vendor ", "single ", "download "})
    if (line.starts_with(usb)) return KORAX_ERROR_DRAVIK_COMMUNICATION;
  for (const char* write : {"write ", "ioctl-write ", "bulk-write "})
    if (line.starts_with(write)) return KORAX_ERROR_DRIVER_WRITE;
  for (const char* read : {"read ", "ioctl-read ", "bulk-read "})
    if (line.starts_with(read)) return KORAX_ERROR_DRIVER_READ;
  return -1;
}

// A count cut short: the 95/98 driver's word read compares the count with what it asked for, and a
// USB bulk read that brings fewer bytes than asked is a failed read. The NT file transfers ignore
// the count they are told; the 95/98 word write, the bulk writes and the requests go by the
// driver's success alone.
int32_t shortCountStatus(const std::string& line) {
  return line.starts_with("ioctl-read ") || line.starts_with("bulk-read ") ? KORAX_ERROR_DRIVER_READ
                                                                           : KORAX_SUCCESS;
}

bool carriesCount(const std::string& line) {
  for (const char* transfer : {"write ", "read ", "ioctl-", "bulk-", "vendor in "})
    if (line.starts_with(transfer)) return true;
  return line.starts_with("vendor out ") && line.find(" length=") != std::string::npos;
}

bool acknowledged(const std::string& line) {
  static const std::regex request(R"(^vendor in (210|211|212|214|226|229|239) .*)");
  return std::regex_match(line, request);
}

// How a step passes on the status of a failure in it.
enum class Rule {
  kPassed,         // unchanged
  kIgnored,        // not acted on: the call goes on and succeeds
  kRunNotStarted,  // the short run's set-up: its status is not acted on, the run never starts (33)
  kPollFailed,     // the short run's FIFO query: stop, reset and 4
  kSpin,           // a fixed wait of the ROM writer: ignored; the read-back may then differ (19)
};

std::set<int32_t> expectedStatuses(Rule rule, int32_t status) {
  if (status == KORAX_SUCCESS) return {KORAX_SUCCESS};
  switch (rule) {
    case Rule::kPassed:
      return {status};
    case Rule::kIgnored:
      return {KORAX_SUCCESS};
    case Rule::kRunNotStarted:
      return {KORAX_ERROR_ROM_COMMUNICATION};
    case Rule::kPollFailed:
      return {KORAX_ERROR_FIFO_OVERFLOW};
    case Rule::kSpin:
      return {KORAX_SUCCESS, KORAX_ERROR_ROM_WRITE};
  }
  return {};
}

// The steps of a call, each beginning at the first operation (after the last step's beginning)
// whose trace line matches `begins`, or the one after it (`after`). A step whose line never comes
// is absent.
struct Step {
  const char* begins;
  Rule rule;
  bool after = false;
};
using Steps = std::vector<Step>;
// The rule of every operation of a call, from its trace lines.
using RuleOf = std::function<std::vector<Rule>(const std::vector<std::string>& lines)>;

RuleOf bySteps(Steps steps) {
  return [steps](const std::vector<std::string>& lines) {
    std::vector<Rule> rules(lines.size(), Rule::kPassed);
    std::size_t next = 0;
    for (const Step& step : steps) {
      const std::regex pattern(step.begins);
      std::size_t i = next;
      while (i < lines.size() && !std::regex_search(lines[i], pattern)) ++i;
      if (i == lines.size()) continue;
      next = i + 1;
      const std::size_t from = i + (step.after ? 1 : 0);
      std::fill(rules.begin() + static_cast<std::ptrdiff_t>(from), rules.end(), step.rule);
    }
    // A port select is part of the transfer behind it: the release word's select after the
    // reset's ignored wait fails the release, not the wait.
    for (std::size_t k = lines.size(); k-- > 1;)
      if (lines[k - 1].starts_with("select ")) rules[k - 1] = rules[k];
    return rules;
  };
}

// The ROM writer's fixed waits are runs of data-port reads (with the select that may open them).
RuleOf spinsIgnored() {
  return [](const std::vector<std::string>& lines) {
    const auto read = [&](std::size_t i) {
      return i < lines.size() && lines[i] == "read 4: 1 word";
    };
    std::vector<Rule> rules(lines.size(), Rule::kPassed);
    for (std::size_t k = 0; k < lines.size(); ++k) {
      const bool inRun = read(k) && ((k > 0 && read(k - 1)) || read(k + 1));
      const bool opensRun = lines[k] == "select 4" && read(k + 1) && read(k + 2);
      if (inRun || opensRun) rules[k] = Rule::kSpin;
    }
    return rules;
  };
}

// Initialization: the FIFO-size probe (a failed ROM read means 256K) and the closing self-test are
// not acted on, nor is the 5 us wait of the acquisition reset.
const Steps kInitializeSteps = {
    {R"(^(ioctl-)?write 0: 8000$|^vendor in 221 )", Rule::kIgnored},
    {R"(^(ioctl-)?write 0: 1002$|\[1002\]$|^vendor in 210 )", Rule::kPassed},
    {R"(^(ioctl-)?write 0: 4000$|pipe 2: 2 bytes \[4000\]$)", Rule::kIgnored, true},
    {R"(^(ioctl-)?write 0: 4003$|pipe 2: 2 bytes \[4003\]$)", Rule::kPassed},
    {R"(^(ioctl-)?write 0: 1003$|pipe 2: 2 bytes \[1003\]$|^vendor out 231 )", Rule::kIgnored},
};

// ---- The scenarios ----

struct Scenario {
  std::string name;
  VirtualDeviceOptions options;
  std::uint32_t platformId = platform::kPlatformNt;
  bool testDravik = false;                        // "TestDravik.on": the generic driver may open
  std::optional<std::uint32_t> firmwareFile;      // a KORAX.U2F with this firmware version
  std::function<int32_t(DeviceRecord*)> prepare;  // run without faults
  std::function<int32_t(DeviceRecord*)> action;   // run with one operation struck
  RuleOf ruleOf = bySteps({});
  // Hundreds of thousands of operations (the ROM writers' waits): only with KORAX_FAULT_SWEEP set.
  bool slow = false;
};

Scenario make(std::string name, const VirtualDeviceOptions& options,
              std::uint32_t platformId = platform::kPlatformNt) {
  Scenario s;
  s.name = std::move(name);
  s.options = options;
  s.platformId = platformId;
  return s;
}

int32_t selector(const VirtualDeviceOptions& options) {
  return options.kind == DeviceKind::kDravik ? KORAX_SELECTOR_DRAVIK(0) : KORAX_SELECTOR_PCI(0);
}

// Calls in order until one fails; its status.
int32_t firstFailure(std::initializer_list<std::function<int32_t()>> calls) {
  for (const auto& call : calls)
    if (const int32_t status = call(); status != KORAX_SUCCESS) return status;
  return KORAX_SUCCESS;
}

std::function<int32_t(DeviceRecord*)> openAndInitialize(const VirtualDeviceOptions& options) {
  return [options](DeviceRecord* record) {
    return firstFailure({[&] { return KORAX_Open(record, selector(options)); },
                         [&] { return KORAX_Initialize(record, 0); }});
  };
}

std::function<int32_t(DeviceRecord*)> openOnly(const VirtualDeviceOptions& options) {
  return [options](DeviceRecord* record) { return KORAX_Open(record, selector(options)); };
}

VirtualDeviceOptions pciCard(sim::PciDriverForm driver = sim::PciDriverForm::kNt) {
  VirtualDeviceOptions options;
  options.pciDriver = driver;
  return options;
}

VirtualDeviceOptions dravik(std::uint32_t firmware) {
  VirtualDeviceOptions options;
  options.kind = DeviceKind::kDravik;
  options.usbFirmwareVersion = firmware;
  return options;
}

Scenario bringUp(std::string name, VirtualDeviceOptions options,
                 std::uint32_t platformId = platform::kPlatformNt) {
  Scenario s = make(std::move(name), options, platformId);
  s.action = openAndInitialize(options);
  s.ruleOf = bySteps(kInitializeSteps);
  return s;
}

// Set-up, start and a few FIFO reads as a caller's loop makes them, then the stop.
int32_t streamingAcquisition(DeviceRecord* record, platform::VirtualClock& clock) {
  static const std::array<int32_t, 2> sequence = {0x0800, 0x0801};
  std::vector<std::uint16_t> samples(256);
  const auto readSome = [&] {
    clock.advance(1000);
    int32_t available = 0;
    if (const int32_t status = KORAX_GetFIFOReadAvailable(record, &available); status != 0)
      return status;
    return KORAX_ReadFIFO(record, std::clamp(available, 1, 256), samples.data());
  };
  return firstFailure({[&] {
                         return KORAX_SetupAcquisition(record, 1, 1, 2, sequence.data(), 10, 0, 1,
                                                       0, 0, 0, 0);
                       },
                       readSome, readSome, readSome, [&] { return KORAX_Stop(record); }});
}

int32_t smallRun(DeviceRecord* record) {
  static const std::array<int32_t, 2> sequence = {0x3800, 0x0801};
  static const std::array<std::uint16_t, 4> outputs = {0x1000, 0x2000, 0x3000, 0x4000};
  std::array<std::uint16_t, 8> inputs{};
  return KORAX_SmallRun(record, 2, sequence.data(), 4, 0, 4, outputs.data(), 8, inputs.data(), 0,
                        0);
}

// The short run step by step: the set-up's status is not acted on (a run that never starts times
// out, 33); a failed FIFO query gives 4; the discarded first samples and the closing stop and
// reset are not acted on, but the read of the run's samples is, from its select word on.
const Steps kSmallRunSteps = {
    {R"(^write 0: 1002$)", Rule::kRunNotStarted}, {R"(^write 0: 2001$)", Rule::kPollFailed, true},
    {R"(^write 0: 1000$)", Rule::kIgnored},       {R"(^write 0: 1000$)", Rule::kPassed},
    {R"(^write 0: 1002$)", Rule::kIgnored},
};

std::vector<std::uint8_t> romData() {
  std::vector<std::uint8_t> data(4096);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7 + 3);
  return data;
}

Scenario programRomWrite(std::string name, sim::RomChipKind chip) {
  Scenario s = make(std::move(name), pciCard());
  s.options.programRom = chip;
  s.prepare = openOnly(s.options);
  s.action = [](DeviceRecord* record) { return KORAX_WriteROM(record, 0x5000, romData().data()); };
  s.ruleOf = spinsIgnored();
  s.slow = true;
  return s;
}

// The clock of the device the sweep runs on now.
platform::VirtualClock* currentClock = nullptr;

std::vector<Scenario> scenarios() {
  std::vector<Scenario> all;
  all.push_back(bringUp("PciNt", pciCard()));
  all.push_back(bringUp("PciVxd", pciCard(sim::PciDriverForm::kVxd), platform::kPlatformWindows9x));
  all.push_back(bringUp("PciDirectPorts", pciCard(), platform::kPlatformWin32s));
  for (std::uint32_t firmware : {0x20000u, 0x50000u, 0x50002u, 0x60000u, 0x70000u}) {
    all.push_back(
        bringUp("Dravik" + std::to_string(firmware >> 16) + "_" + std::to_string(firmware & 0xFFFF),
                dravik(firmware)));
  }
  Scenario generic = bringUp("DravikGenericDriver", dravik(0x40000));
  generic.options.koraxUsbDriver = false;
  generic.testDravik = true;
  all.push_back(generic);
  Scenario update = bringUp("DravikFirmwareUpdate", dravik(0x50000));
  update.firmwareFile = 0x50002;
  all.push_back(update);

  Scenario streaming = make("StreamingPciNt", pciCard());
  streaming.prepare = openAndInitialize(streaming.options);
  streaming.action = [](DeviceRecord* record) {
    return streamingAcquisition(record, *currentClock);
  };
  all.push_back(streaming);
  Scenario streamingUsb = make("StreamingDravik7_0", dravik(0x70000));
  streamingUsb.prepare = openAndInitialize(streamingUsb.options);
  streamingUsb.action = streaming.action;
  all.push_back(streamingUsb);

  Scenario stepByStep = make("SmallRunStepByStepPciNt", pciCard());
  stepByStep.prepare = openAndInitialize(stepByStep.options);
  stepByStep.action = smallRun;
  stepByStep.ruleOf = bySteps(kSmallRunSteps);
  all.push_back(stepByStep);
  Scenario oneRequest = make("SmallRunOneRequestDravik7_0", dravik(0x70000));
  oneRequest.prepare = openAndInitialize(oneRequest.options);
  oneRequest.action = smallRun;
  all.push_back(oneRequest);

  all.push_back(programRomWrite("ProgramRomPage", sim::RomChipKind::kPageWrite));
  all.push_back(programRomWrite("ProgramRomSector", sim::RomChipKind::kSectorErase));
  Scenario pciRom = make("PciRomSector", pciCard());
  pciRom.prepare = openOnly(pciRom.options);
  pciRom.action = [](DeviceRecord* record) {
    return KORAX_WritePCIROMSector(record, 0x7000, romData().data());
  };
  pciRom.slow = true;
  all.push_back(pciRom);
  return all;
}

// ---- One run on a fresh device ----

class Bench {
 public:
  Bench(const Scenario& scenario, const std::string& directory) : scenario_(scenario) {
    device_ = std::make_unique<sim::VirtualDevice>(scenario.options, clock_);
    config_.clock = clock_;
    config_.platformId = scenario.platformId;
    config_.currentDirectory = directory;
    device_->attach(config_);
    platform_.emplace(config_);
    scoped_.emplace(*platform_);
  }
  DeviceRecord* record() { return reinterpret_cast<DeviceRecord*>(storage_.data()); }
  sim::VirtualDevice& device() { return *device_; }
  platform::VirtualClock& clock() { return *clock_; }

  // Closes the record, then opens and initializes the device afresh in a second record. A
  // download that failed half-way leaves the microcontroller held: its open then fails (35) and
  // a firmware load through that record's handle brings it back.
  bool closeAndBringUpAgain() {
    device_->faults().clear();
    KORAX_Close(record());
    std::vector<std::uint8_t> again(16500, 0);
    auto* second = reinterpret_cast<DeviceRecord*>(again.data());
    if (device_->firmware() != nullptr && device_->firmware()->cpuHeld()) {
      if (KORAX_Open(second, selector(scenario_.options)) != KORAX_ERROR_DRAVIK_COMMUNICATION)
        return false;
      const std::string text = sim::dravikFirmwareText(scenario_.options.usbFirmwareVersion);
      const int32_t loaded = KORAX_LoadUSB(second, static_cast<int32_t>(text.size()), text.c_str());
      KORAX_Close(second);
      if (loaded != KORAX_SUCCESS) return false;
    }
    const bool up = KORAX_Open(second, selector(scenario_.options)) == KORAX_SUCCESS &&
                    KORAX_Initialize(second, 0) == KORAX_SUCCESS;
    KORAX_Close(second);
    return up;
  }

 private:
  const Scenario& scenario_;
  std::shared_ptr<platform::VirtualClock> clock_ = std::make_shared<platform::VirtualClock>();
  platform::HostedConfig config_;
  std::unique_ptr<sim::VirtualDevice> device_;
  std::optional<platform::HostedPlatform> platform_;
  std::optional<platform::ScopedServices> scoped_;
  std::vector<std::uint8_t> storage_ = std::vector<std::uint8_t>(16500, 0);
};

// Aborts the program, naming the run, when one run takes longer than a minute of real time.
class Watchdog {
 public:
  Watchdog()
      : thread_([this] {
          while (!stop_) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            // One read: a disarm between two reads would make the deadline 0, long past.
            const std::int64_t deadline = deadline_;
            if (deadline != 0 && now() > deadline) {
              std::fprintf(stderr, "fault sweep: run %s did not end within a minute\n", run_);
              std::abort();
            }
          }
        }) {}
  ~Watchdog() {
    stop_ = true;
    thread_.join();
  }
  void arm(const std::string& run) {
    std::snprintf(run_, sizeof run_, "%s", run.c_str());
    deadline_ = now() + 60'000;
  }
  void disarm() { deadline_ = 0; }

 private:
  static std::int64_t now() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }
  std::atomic<bool> stop_{false};
  std::atomic<std::int64_t> deadline_{0};
  char run_[200] = {};
  std::thread thread_;
};

// ---- The sweep ----

enum class Variant { kFail, kBusy, kShortCount, kAcknowledgement };
const char* variantName(Variant v) {
  switch (v) {
    case Variant::kFail:
      return "fail";
    case Variant::kBusy:
      return "busy170";
    case Variant::kShortCount:
      return "short";
    case Variant::kAcknowledgement:
      return "ack";
  }
  return "?";
}

// The trace lines of the driver operations, one per operation (runs expanded), without the closes
// and the opens of names the device does not serve, which no fault can strike.
std::vector<std::string> operationLines(const platform::Trace& trace) {
  static const std::regex repeated(R"(^(.*) x (\d+)$)");
  std::vector<std::string> lines;
  for (const std::string& line : trace.lines()) {
    std::smatch m;
    const bool run = std::regex_match(line, m, repeated);
    const std::string one = run ? m[1].str() : line;
    if (one == "close" || one.starts_with("port-") ||
        (one.starts_with("open ") && one.ends_with(" -> fail 2")))
      continue;
    lines.insert(lines.end(), run ? std::stoul(m[2].str()) : 1, one);
  }
  return lines;
}

// The operations to strike: all, or the first of every kind of operation in every step, those at
// the edges between steps, and a fixed sample of the others.
std::vector<std::size_t> chosen(const std::vector<std::size_t>& candidates,
                                const std::vector<std::size_t>& operations,
                                const std::vector<std::string>& lines,
                                const std::vector<Rule>& rules, bool all, bool perStep,
                                std::size_t sample) {
  if (all) return candidates;
  std::set<std::size_t> picked;
  std::set<std::pair<int, std::string>> kinds;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    const std::string& line = lines[operations[i]];
    const std::string kind = line.substr(0, line.find_first_of(":0123456789"));
    if (kinds.insert({perStep ? static_cast<int>(rules[operations[i]]) : 0, kind}).second)
      picked.insert(candidates[i]);
  }
  // The operations either side of the first edges between steps of different rules, where an
  // operation is most easily misjudged (the release word's select after the reset's wait was).
  std::size_t edges = 0;
  for (std::size_t i = 1; perStep && i < candidates.size() && edges < 8; ++i)
    if (rules[operations[i]] != rules[operations[i - 1]]) {
      picked.insert({candidates[i - 1], candidates[i]});
      ++edges;
    }
  std::mt19937 random(20070510);
  for (std::size_t i = 0; i < sample && !candidates.empty(); ++i)
    picked.insert(candidates[random() % candidates.size()]);
  return {picked.begin(), picked.end()};
}

struct Tally {
  std::size_t operations = 0;
  std::map<Variant, std::size_t> runs;
  std::size_t hangs = 0;
  std::size_t notClosable = 0;
  std::vector<std::string> unexpected;
};

class FaultSweep : public ::testing::TestWithParam<std::size_t> {
 protected:
  Watchdog watchdog_;
  TempDir directory_;
};

TEST_P(FaultSweep, EveryStruckOperationGivesItsStepsStatus) {
  const std::vector<Scenario> all_scenarios = scenarios();
  const Scenario& s = all_scenarios.at(GetParam());
  if (s.slow && std::getenv("KORAX_FAULT_SWEEP") == nullptr)
    GTEST_SKIP() << "set KORAX_FAULT_SWEEP (sample, or all) to sweep the ROM writers";
  if (s.testDravik) std::fclose(std::fopen(directory_.file("TestDravik.on").c_str(), "w"));
  if (s.firmwareFile) directory_.write("KORAX.U2F", dravikFirmwareFile(*s.firmwareFile));
  const bool all = std::getenv("KORAX_FAULT_SWEEP") != nullptr &&
                   std::string(std::getenv("KORAX_FAULT_SWEEP")) == "all";
  const auto started = std::chrono::steady_clock::now();

  // The run without faults: its operations.
  std::vector<std::string> lines;
  {
    Bench bench(s, directory_.file(""));
    currentClock = &bench.clock();
    if (s.prepare) {
      ASSERT_EQ(s.prepare(bench.record()), KORAX_SUCCESS);
    }
    bench.device().trace().clear();
    const std::uint64_t before = bench.device().faults().operationsSeen();
    ASSERT_EQ(s.action(bench.record()), KORAX_SUCCESS);
    lines = operationLines(bench.device().trace());
    ASSERT_EQ(lines.size(), bench.device().faults().operationsSeen() - before)
        << "every traced operation can be struck";
    ASSERT_TRUE(bench.closeAndBringUpAgain());
  }

  Tally tally;
  tally.operations = lines.size();
  const std::vector<Rule> rules = s.ruleOf(lines);
  // Per variant: the fault's skip count, and the operation it strikes.
  std::map<Variant, std::vector<std::size_t>> candidates;
  std::map<Variant, std::vector<std::size_t>> operations;
  const auto add = [&](Variant variant, std::size_t skip, std::size_t k) {
    candidates[variant].push_back(skip);
    operations[variant].push_back(k);
  };
  std::size_t acknowledgement = 0;
  for (std::size_t k = 0; k < lines.size(); ++k) {
    add(Variant::kFail, k, k);
    add(Variant::kBusy, k, k);
    if (carriesCount(lines[k])) add(Variant::kShortCount, k, k);
    if (acknowledged(lines[k])) add(Variant::kAcknowledgement, acknowledgement++, k);
  }

  for (auto& [variant, skips] : candidates) {
    const std::vector<std::size_t>& at = operations[variant];
    // Failures of every kind in every step, plus four at random; the other variants by kind.
    const bool fail = variant == Variant::kFail;
    for (std::size_t pick : chosen(skips, at, lines, rules, all,
                                   fail || variant == Variant::kAcknowledgement, fail ? 4 : 1)) {
      const std::size_t k = variant == Variant::kAcknowledgement
                                ? at[static_cast<std::size_t>(
                                      std::find(skips.begin(), skips.end(), pick) - skips.begin())]
                                : pick;
      const std::string run = std::string(s.name) + " " + variantName(variant) + " at " +
                              std::to_string(k + 1) + " (" + lines[k] + ")";
      watchdog_.arm(run);
      Bench bench(s, directory_.file(""));
      currentClock = &bench.clock();
      if (s.prepare) {
        ASSERT_EQ(s.prepare(bench.record()), KORAX_SUCCESS) << run;
      }
      DriverFault fault;
      fault.skip = pick;
      int32_t status = failureStatus(lines[k]);
      if (variant == Variant::kBusy) fault.error = platform::kErrorBusy;
      if (variant == Variant::kShortCount) {
        fault.effect = FaultEffect::kShortCount;
        status = shortCountStatus(lines[k]);
      }
      if (variant == Variant::kAcknowledgement) {
        fault.effect = FaultEffect::kAcknowledgement;
        fault.acknowledgement = 2;
        status = KORAX_ERROR_READY_TIMEOUT;
      }
      ASSERT_NE(status, -1) << run;
      bench.device().faults().add(fault);
      const std::uint64_t startedAt = bench.clock().nowMicroseconds();
      const int32_t got = s.action(bench.record());
      if (bench.clock().nowMicroseconds() - startedAt > 30'000'000) ++tally.hangs;
      const std::set<int32_t> expected = expectedStatuses(rules[k], status);
      if (!expected.contains(got)) {
        std::string want;
        for (int32_t e : expected) want += (want.empty() ? "" : " or ") + std::to_string(e);
        tally.unexpected.push_back(run + ": " + std::to_string(got) + ", expected " + want);
      }
      if (!bench.closeAndBringUpAgain()) ++tally.notClosable;
      ++tally.runs[variant];
      watchdog_.disarm();
    }
  }

  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::printf("%-28s N=%-6zu runs", s.name.c_str(), tally.operations);
  for (const auto& [variant, count] : tally.runs)
    std::printf(" %s=%zu", variantName(variant), count);
  std::printf("  hangs=%zu unclosable=%zu unexpected=%zu  %.1f s\n", tally.hangs, tally.notClosable,
              tally.unexpected.size(), seconds);
  EXPECT_EQ(tally.hangs, 0u);
  EXPECT_EQ(tally.notClosable, 0u);
  EXPECT_TRUE(tally.unexpected.empty()) << ::testing::PrintToString(tally.unexpected);
}

INSTANTIATE_TEST_SUITE_P(Scenarios, FaultSweep,
                         ::testing::Range<std::size_t>(0, scenarios().size()),
                         [](const ::testing::TestParamInfo<std::size_t>& param) {
                           static const auto all = scenarios();
                           return all.at(param.param).name;
                         });

}  // namespace
}  // namespace korax::testing
