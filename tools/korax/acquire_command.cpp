// korax acquire: the main job. Opens a device (the virtual one with --virtual), initializes it,
// programs a sequence over the chosen inputs and outputs, streams samples into a NumPy file (or
// HDF5, or CSV) with a JSON sidecar, draws a plot of the traces, and stops the device however the
// run ends. Every file is created before the device is touched, so that a name that cannot be
// written ends the command before anything has happened. The samples go to NAME.partial,
// checkpointed during the run and renamed at its end; a sidecar that says the run is running is in
// place from its start, so that a run that dies leaves both.
#include <CLI/CLI.hpp>
#include <cctype>
#include <chrono>
#include <cinttypes>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "korax.h"
#include "tools/korax/acquisition_loop.h"
#include "tools/korax/acquisition_sidecar.h"
#include "tools/korax/commands.h"
#include "tools/korax/csv_writer.h"
#include "tools/korax/device_session.h"
#include "tools/korax/driver_choice.h"
#include "tools/korax/hdf5_writer.h"
#include "tools/korax/host_system.h"
#include "tools/korax/npy_writer.h"
#include "tools/korax/number_option.h"
#include "tools/korax/output_file.h"
#include "tools/korax/range_table.h"
#include "tools/korax/trace_plot.h"

namespace korax::cli {
namespace {

enum class SampleFormat { kNpy, kCsv, kHdf5 };

struct AcquireOptions {
  AcquisitionPlan plan;
  std::vector<std::int32_t> ranges;
  std::int32_t selector = 0;
  DriverChoice driver;
  std::string output;
  std::string plot;
  bool plotGiven = false;
  bool noPlot = false;
  bool force = false;
  std::uint64_t samples = 0;
  double seconds = 0;
  std::string dtype = "int16";
  std::string trigger = "internal";
  bool volts = false;
  bool timeColumn = false;
  std::string rangeTable;         // --range-table FILE
  std::vector<std::string> meta;  // KEY=VALUE, as given
  // Filled in by problemOf.
  std::string sidecar;
  std::vector<std::pair<std::string, std::string>> metaPairs;
  SampleFormat format = SampleFormat::kNpy;
  PlotFormat plotFormat = PlotFormat::kPng;
};

// Set by Ctrl-C, a request to terminate or a hang-up from the moment the files exist: the command
// then ends at its next step, and the run, when it has started, ends with its files complete.
volatile std::sig_atomic_t interrupted = 0;

std::string utcNow() {
  const std::time_t now = std::time(nullptr);
  const std::tm parts = utcTime(now);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
  return text;
}

// The extension of `path` in lower case, with its dot: run.NPY and run.npy are one format.
std::string extensionOf(const std::string& path) {
  std::string extension = std::filesystem::path(path).extension().string();
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return extension;
}

std::string withExtension(const std::string& path, const char* extension) {
  return std::filesystem::path(path).replace_extension(extension).string();
}

std::vector<std::string> columnNames(const AcquisitionPlan& plan) {
  std::vector<std::string> names;
  for (const int input : plan.inputs) names.push_back("input" + std::to_string(input));
  return names;
}

// The formats, chosen by the names' extensions; the problem, or empty.
std::string formatProblem(AcquireOptions& options) {
  const std::string data = extensionOf(options.output);
  if (data == ".npy") {
    options.format = SampleFormat::kNpy;
  } else if (data == ".csv") {
    options.format = SampleFormat::kCsv;
  } else if (data == ".h5" || data == ".hdf5") {
    options.format = SampleFormat::kHdf5;
    if (const char* reason = hdf5UnavailableReason(); reason != nullptr)
      return "-o " + options.output + ": " + reason;
  } else {
    return "-o " + options.output + ": the samples' file must end in .npy, .h5 (or .hdf5) or .csv";
  }
  const std::string plot = extensionOf(options.plot);
  if (!options.noPlot && plot != ".png" && plot != ".svg")
    return "--plot " + options.plot + ": the plot must end in .png or .svg";
  options.plotFormat = plot == ".svg" ? PlotFormat::kSvg : PlotFormat::kPng;
  return "";
}

// Two of the files the run writes that are one file would lose one's contents to the other.
std::string collisionProblem(const AcquireOptions& options) {
  const std::pair<const char*, const std::string*> files[] = {
      {"the samples' file", &options.output},
      {"the sidecar", &options.sidecar},
      {"the plot", &options.plot}};
  const std::size_t count = options.noPlot ? 2 : 3;
  for (std::size_t i = 0; i < count; ++i)
    for (std::size_t j = i + 1; j < count; ++j)
      if (sameFile(*files[i].second, *files[j].second))
        return std::string(files[i].first) + " " + *files[i].second + " and " + files[j].first +
               " " + *files[j].second + " are the same file: nothing written";
  return "";
}

// --duration as a count of frames, the nearest whole number: the device's steps, not the host's
// clock, measure it, so every run of one duration holds as many frames.
std::string durationProblem(AcquireOptions& options) {
  if (options.seconds == 0 || !options.plan.table) return "";
  const double frameSeconds = options.plan.frameSeconds();
  if (options.seconds < frameSeconds) {
    char text[160];
    std::snprintf(text, sizeof text,
                  "--duration %g is shorter than one frame (%g s: %u inputs at --interval %d)",
                  options.seconds, frameSeconds, options.plan.columns(), options.plan.interval);
    return text;
  }
  const double frames = std::round(options.seconds / frameSeconds);
  if (frames * options.plan.columns() > 0x1p62) return "--duration is too large";
  options.samples = static_cast<std::uint64_t>(frames);
  return "";
}

// The table that is known before the device is opened: the one --range-table names, else the
// virtual device's own. The problem, or empty.
std::string earlyTableProblem(AcquireOptions& options) {
  if (!options.rangeTable.empty()) {
    try {
      options.plan.table = readRangeTable(options.rangeTable);
      // The sidecar names the table's file so that it can be found again from anywhere.
      std::error_code ignored;
      const std::filesystem::path absolute = std::filesystem::absolute(options.rangeTable, ignored);
      if (!absolute.empty()) options.plan.table->source = absolute.string();
    } catch (const std::runtime_error& error) {
      return std::string("--range-table: ") + error.what();
    }
  } else if (options.driver.virtualDevice) {
    options.plan.table = virtualDeviceTable();
  }
  return "";
}

// What needs the device's table (volts, a time column, a duration) once the table is settled:
// `looked` says where it was looked for. The problem, or empty.
std::string unitsProblem(AcquireOptions& options, const std::string& looked) {
  if (options.plan.table) return durationProblem(options);
  const char* need = options.volts        ? "--volts needs the volts of the range codes"
                     : options.timeColumn ? "--time-column needs the interval's unit"
                     : options.seconds != 0
                         ? "--duration needs the interval's unit (or give --samples)"
                         : nullptr;
  if (need == nullptr) return "";
  return std::string(need) + ", from the device's range table: none found (" + looked +
         "); give --range-table FILE";
}

// --meta KEY=VALUE as pairs: the value is everything after the first '=', kept as given.
std::string metaProblem(AcquireOptions& options) {
  for (const std::string& item : options.meta) {
    const std::size_t equals = item.find('=');
    if (equals == std::string::npos) return "--meta " + item + ": give KEY=VALUE";
    std::string key = item.substr(0, equals);
    if (std::string problem = metaKeyProblem(key); !problem.empty()) return problem;
    for (const auto& pair : options.metaPairs)
      if (pair.first == key) return "--meta key " + key + " given twice";
    options.metaPairs.emplace_back(std::move(key), item.substr(equals + 1));
  }
  return "";
}

// The checks CLI11 cannot make: those between options. The problem, or empty.
std::string problemOf(AcquireOptions& options) {
  if (std::string problem = options.plan.problem(); !problem.empty()) return problem;
  if (std::string problem = metaProblem(options); !problem.empty()) return problem;
  if ((options.samples == 0) == (options.seconds == 0))
    return "give either --samples N or --duration SECONDS";
  options.sidecar = withExtension(options.output, ".json");
  if (std::string problem = collisionProblem(options); !problem.empty()) return problem;
  if (std::string problem = formatProblem(options); !problem.empty()) return problem;
  if (options.volts && options.dtype != "int16")
    return "--volts writes float32 volts: give no --dtype with it";
  if (options.timeColumn && options.format != SampleFormat::kCsv)
    return "--time-column is for CSV files (a NumPy file's times follow from the sidecar's "
           "frame_period_seconds)";
  if (std::string problem = earlyTableProblem(options); !problem.empty()) return problem;
  if (options.plan.table)
    if (std::string problem = unitsProblem(options, ""); !problem.empty()) return problem;
  if (options.ranges.size() != 1 && options.ranges.size() != options.plan.inputs.size())
    return "--range takes one code for all inputs or one per input (" +
           std::to_string(options.plan.inputs.size()) + " inputs)";
  if (options.samples > (std::uint64_t{1} << 62) / options.plan.columns())
    return "--samples is too large";
  for (std::size_t k = 0; k < options.plan.inputs.size(); ++k) {
    const auto input = static_cast<std::size_t>(options.plan.inputs[k]);
    const std::int32_t code = options.ranges.size() == 1 ? options.ranges[0] : options.ranges[k];
    // One input listed twice keeps one range.
    if (options.ranges.size() > 1 && k > 0 && options.plan.ranges[input] != code &&
        std::find(options.plan.inputs.begin(), options.plan.inputs.begin() + static_cast<long>(k),
                  options.plan.inputs[k]) != options.plan.inputs.begin() + static_cast<long>(k))
      return "input " + std::to_string(input) + " listed twice with different ranges";
    options.plan.ranges[input] = code;
  }
  return "";
}

int reportDeviceFailure(const char* step, std::int32_t status) {
  return fail(std::string(step) + ": " + statusText(status));
}

// How long a run waits for a sample before it calls the device stalled: three frame periods (at
// the slowest sample clock, 10 us a unit, when no table tells the unit), and at least five
// seconds. A start that waits for the external trigger waits as long as it takes.
std::chrono::milliseconds stallTime(const AcquisitionPlan& plan) {
  if (plan.externalTrigger) return std::chrono::milliseconds(0);
  const double frame = plan.table ? plan.frameSeconds() : plan.interval * 10e-6 * plan.columns();
  return std::chrono::seconds(static_cast<std::int64_t>(std::ceil(std::max(5.0, 3 * frame))));
}

// "N (frame F)", or "N to M (frames F to G)" when the overflow came while a block was read.
std::string overflowPlace(const RunOutcome& outcome, std::uint32_t columns) {
  const std::uint64_t first = outcome.overflowSample, last = outcome.overflowSampleLast;
  if (first == last)
    return std::to_string(first) + " (frame " + std::to_string(first / columns) + ")";
  return std::to_string(first) + " to " + std::to_string(last) + " (frames " +
         std::to_string(first / columns) + " to " + std::to_string(last / columns) +
         ", while they were being read)";
}

// The result lines on standard output and, for an overflow or a failure, the message on stderr.
int report(const AcquireOptions& options, const RunOutcome& outcome, bool plotted) {
  const std::uint32_t columns = options.plan.columns();
  std::printf("samples\t%" PRIu64 " frames x %u columns\n", outcome.frames, columns);
  std::printf("file\t%s (%s, shape (%" PRIu64 ", %u))\n", options.output.c_str(),
              options.volts ? "float32 volts" : options.dtype.c_str(), outcome.frames, columns);
  std::printf("sidecar\t%s\n", options.sidecar.c_str());
  if (plotted) std::printf("plot\t%s\n", options.plot.c_str());
  std::printf("clipping\t%s\nend\t%s\n", outcome.clipping ? "yes" : "no", endText(outcome.end));
  if (outcome.end == RunEnd::kOverflow)
    return fail("FIFO overflow at sample " + overflowPlace(outcome, columns) +
                ": the device acquired faster than the samples were read; " + options.output +
                " keeps the " + std::to_string(outcome.frames) + " frames read before it");
  if (outcome.end == RunEnd::kFailure)
    return fail(outcome.failedStep + " failed at sample " +
                std::to_string(outcome.frames * columns) + " (frame " +
                std::to_string(outcome.frames) + "): status " + std::to_string(outcome.status) +
                ", " + statusText(outcome.status) + "; " + options.output + " keeps the " +
                std::to_string(outcome.frames) + " frames read before it");
  if (outcome.end == RunEnd::kStalled)
    return fail("no sample came for " + std::to_string(stallTime(options.plan).count() / 1000) +
                " s after frame " + std::to_string(outcome.frames) +
                ": the device is not sampling (a start or run word that did not take effect, or a "
                "stopped sample clock); " +
                options.output + " keeps the " + std::to_string(outcome.frames) +
                " frames read before it");
  if (outcome.end == RunEnd::kWriteFailure)
    return fail("cannot write " + partialPath(options.output) + ": " + outcome.writeError +
                "; the run was stopped and " + options.output + " keeps the " +
                std::to_string(outcome.frames) + " whole frames written before the failure");
  return 0;
}

// The files of one run, each created before the device is touched: the samples' file as
// NAME.partial, the others as temporaries beside their names. The sidecar has two: the one that
// says the run is running, put in place as it starts, and the final one, which replaces it.
struct RunFiles {
  std::unique_ptr<SampleFile> samples;
  std::optional<OutputFile> runningSidecar;
  std::optional<OutputFile> sidecar;
  std::optional<OutputFile> plot;
};

void createFiles(RunFiles& files, const AcquireOptions& options, SampleType type) {
  const Existing existing = options.force ? Existing::kReplace : Existing::kKeep;
  const std::uint32_t columns = options.plan.columns();
  switch (options.format) {
    case SampleFormat::kNpy:
      files.samples = std::make_unique<NpyWriter>(options.output, existing, type, columns);
      break;
    case SampleFormat::kCsv:
      files.samples = std::make_unique<CsvWriter>(options.output, existing, type,
                                                  columnNames(options.plan), options.timeColumn);
      break;
    case SampleFormat::kHdf5:
      files.samples = createHdf5Writer(options.output, existing, type, columns);
      break;
  }
  files.runningSidecar.emplace(options.sidecar, existing);
  files.sidecar.emplace(options.sidecar, existing);
  if (!options.noPlot) files.plot.emplace(options.plot, existing);
}

std::string versionText(std::int32_t major, std::int32_t minor) {
  return std::to_string(major) + "." + std::to_string(minor);
}

// What the sidecar tells of the open device and the software: its serial number, the Dravik's
// firmware, the library's and the tool's versions. A device that does not give one is recorded
// without it.
void describeDevice(DeviceSession& device, RunRecord& record, bool dravik) {
  VersionRecord library{};
  KORAX_GetVersion(nullptr, &library, nullptr);
  record.libraryVersion = versionText(library.major, library.minor);
  record.toolVersion = KORAX_TOOL_VERSION;
  std::uint32_t serial = 0;
  if (device.serialNumber(serial) == KORAX_SUCCESS) record.serialNumber = serial;
  std::int32_t firmware = 0;
  if (dravik &&
      KORAX_GetUSBInfo(device.record(), nullptr, nullptr, &firmware, nullptr) == KORAX_SUCCESS)
    record.firmwareVersion = versionText(firmware >> 16, firmware & 0xFFFF);
}

// Opens and initializes the device, stopping at the first step after an interrupt; 0, or the
// exit code after saying why.
int prepareDevice(DeviceSession& device, const AcquireOptions& options, RunRecord& record) {
  const auto stopped = [](const char* step) {
    return fail(std::string("interrupted while ") + step + ": nothing was recorded");
  };
  if (interrupted != 0) return stopped("creating the files");
  if (const int failed = device.openOrFail(options.selector); failed != 0) return failed;
  if (interrupted != 0) return stopped("the device was being opened");
  std::int32_t deviceType = 0;
  if (const std::int32_t status =
          KORAX_GetDeviceInfo(device.record(), &deviceType, &record.deviceNumber);
      status != 0)
    return reportDeviceFailure("device", status);
  record.deviceType = deviceType == 1 ? "Dravik" : "PCI card";
  if (const std::int32_t status = KORAX_Initialize(device.record(), 0); status != 0)
    return reportDeviceFailure("KORAX_Initialize", status);
  describeDevice(device, record, deviceType == 1);
  if (interrupted != 0) return stopped("the device was being initialized");
  return 0;
}

// A real device's table from the configuration folder, by its kind and serial number, when none
// was settled before it was opened; 0, or the exit code after saying why.
int findDeviceTable(AcquireOptions& options, const RunRecord& record, const CLI::App& command) {
  if (options.plan.table) return 0;
  const std::string folder = configurationFolder();
  std::string looked = "the environment names no configuration folder";
  if (!folder.empty()) {
    const auto paths = rangeTablePaths(folder, record.deviceType == "Dravik", record.serialNumber);
    looked = "looked for " + paths[0] + (paths[1] != paths[0] ? " and " + paths[1] : "");
    for (const std::string& path : paths) {
      std::error_code ignored;
      if (!std::filesystem::exists(path, ignored)) continue;
      try {
        options.plan.table = readRangeTable(path);
      } catch (const std::runtime_error& error) {
        return fail(std::string("the device's range table: ") + error.what());
      }
      break;
    }
  }
  if (const std::string problem = unitsProblem(options, looked); !problem.empty())
    return usageError(problem, command);
  return 0;
}

SampleUnits unitsOf(const AcquisitionPlan& plan) {
  SampleUnits units;
  if (!plan.table) return units;
  for (std::uint32_t column = 0; column < plan.columns(); ++column)
    units.voltsPerCode.push_back(plan.voltsPerCode(column));
  units.frameSeconds = plan.frameSeconds();
  return units;
}

void writeSidecar(OutputFile& file, const std::string& json) {
  file.write({reinterpret_cast<const std::uint8_t*>(json.data()), json.size()});
  file.commit();
}

// The sidecar as the run starts: its end "running" stays if the program dies, beside the partial
// samples' file.
void writeRunningSidecar(OutputFile& file, const AcquireOptions& options, const RunRecord& record,
                         DeviceRecord* device) {
  RunOutcome running;
  running.end = RunEnd::kRunning;
  running.fifoSize = KORAX_GetFIFOSize(device);
  writeSidecar(file, sidecarJson(options.plan, record, running));
}

// Draws the plot once the samples and the sidecar are in place; the problem, or empty.
std::string drawPlot(const TracePlot& plot, OutputFile& file, const AcquireOptions& options,
                     const RunRecord& record) {
  try {
    plot.write(file, options.plotFormat,
               record.deviceType + " " + std::to_string(record.deviceNumber) + ", interval " +
                   std::to_string(options.plan.interval) + ", " + record.startTime);
  } catch (const std::runtime_error& error) {
    return error.what();
  }
  return "";
}

int runAcquire(AcquireOptions& options, const CLI::App& command) {
  if (const std::string problem = problemOf(options); !problem.empty())
    return usageError(problem, command);
  if (const char* noPlots = plotUnavailableReason(); noPlots != nullptr && !options.noPlot) {
    if (options.plotGiven) return usageError(std::string("--plot: ") + noPlots, command);
    std::fprintf(stderr, "korax: no plot: %s\n", noPlots);
    options.noPlot = true;
  }
  // From here on an interrupt ends the command at its next step and the temporaries go with it.
  InterruptScope scope(interrupted);
  const SampleType type = options.volts               ? SampleType::kFloat32Volts
                          : options.dtype == "uint16" ? SampleType::kUint16
                                                      : SampleType::kInt16;
  RunFiles files;
  createFiles(files, options, type);
  DeviceSession device(options.driver);
  if (device.choiceFailure() != 0) return device.choiceFailure();
  RunRecord record;
  record.samplesFile = std::filesystem::path(options.output).filename().string();
  record.type = type;
  record.selector = options.selector;
  record.virtualDevice = options.driver.virtualDevice;
  record.meta = options.metaPairs;
  if (const int failed = prepareDevice(device, options, record); failed != 0) return failed;
  if (const int failed = findDeviceTable(options, record, command); failed != 0) return failed;
  const SampleUnits units = unitsOf(options.plan);
  files.samples->setUnits(units);

  std::unique_ptr<TracePlot> plot;
  if (files.plot)
    plot = std::make_unique<TracePlot>(
        columnNames(options.plan), PlotAxes{type == SampleType::kUint16 ? type : SampleType::kInt16,
                                            units.voltsPerCode, units.frameSeconds});
  ProgressDisplay progress(standardErrorIsTerminal(), standardErrorColumns);
  AcquisitionLoop loop(device.record(), options.plan, *files.samples, plot.get(), progress);
  RunLimits limits;
  limits.frames = options.samples;  // a --duration's frames, now that the table is known
  limits.end = options.seconds != 0 ? RunEnd::kDuration : RunEnd::kCount;
  limits.stall = stallTime(options.plan);
  record.startTime = utcNow();
  writeRunningSidecar(*files.runningSidecar, options, record, device.record());
  const RunOutcome outcome = loop.run(limits, interrupted);
  record.endTime = utcNow();
  // One set of fields for the sidecar and for a format that keeps them inside (HDF5).
  const JsonValue fields = sidecarFields(options.plan, record, outcome);
  files.samples->describe(fields);
  files.samples->finish();
  writeSidecar(*files.sidecar, fields.text());
  const std::string plotProblem = plot ? drawPlot(*plot, *files.plot, options, record) : "";
  const int code = report(options, outcome, plot && plotProblem.empty());
  if (plotProblem.empty()) return code;
  return fail(plotProblem + "; the samples in " + options.output + " and the sidecar " +
              options.sidecar + " are kept");
}

void addChannelOptions(CLI::App& acquire, AcquireOptions& options) {
  acquire
      .add_option("--inputs", options.plan.inputs,
                  "analog inputs to sample, one column each, in this order (comma-separated)")
      ->delimiter(',')
      ->transform(number<int>(0, kAnalogInputs - 1))
      ->default_str("0");
  acquire
      .add_option("--outputs", options.plan.outputs,
                  "DACs to drive with a sine, each by one input's step (comma-separated)")
      ->delimiter(',')
      ->transform(number<int>(0, kAnalogOutputs - 1));
  acquire.add_flag("--loop-back", options.plan.loopBack,
                   "the inputs that drive outputs sample their DAC instead of the signal");
  acquire
      .add_option("--range", options.ranges,
                  "range code 0-3: one for all inputs, or one per input (comma-separated)")
      ->delimiter(',')
      ->transform(number<std::int32_t>(0, 3))
      ->default_str("0");
  acquire.add_option("--output-period", options.plan.outputPeriod, "frames per output sine period")
      ->transform(number<std::uint32_t>(2, UINT32_MAX))
      ->default_str("1000");
  acquire
      .add_option("--output-amplitude", options.plan.outputAmplitude,
                  "output sine amplitude in codes")
      ->transform(number<std::int32_t>(0, 32767))
      ->default_str("8000");
}

}  // namespace

void addAcquireCommand(CLI::App& korax, int& exitCode) {
  CLI::App* acquire = korax.add_subcommand(
      "acquire",
      "run an acquisition: program the inputs, outputs, interval and ranges, stream the samples "
      "into a NumPy file (or HDF5, or CSV) with a JSON sidecar, and plot the traces (PNG or SVG)");
  auto options = std::make_shared<AcquireOptions>();
  options->plan.inputs = {0};
  options->ranges = {0};
  acquire->add_option("SELECTOR", options->selector, "the device (default 0, the first PCI card)")
      ->transform(number<std::int32_t>());
  addDriverFlags(*acquire, options->driver);
  acquire
      ->add_option("-o,--output", options->output,
                   "the samples' file: NAME.npy (NumPy), NAME.h5 or NAME.hdf5 (HDF5, compressed, "
                   "the sidecar's fields as attributes), or NAME.csv for small runs (the "
                   "extension in any case); the sidecar is NAME.json")
      ->required();
  addForceFlag(*acquire, options->force);
  addChannelOptions(*acquire, *options);
  acquire
      ->add_option("--interval", options->plan.interval,
                   "the device's sampling interval register (in the unit of the device's range "
                   "table: microseconds per step on the virtual device)")
      ->transform(number<std::int32_t>(1, 0xFFFF))
      ->default_str("100");
  acquire->add_option("--samples", options->samples, "samples per input (frames) to acquire")
      ->transform(number<std::uint64_t>(1, UINT64_MAX));
  acquire
      ->add_option("--duration", options->seconds,
                   "seconds to acquire: the nearest whole number of frames, a frame being one "
                   "step of --interval per input (the interval's unit from the range table)")
      ->transform(seconds());
  acquire
      ->add_option("--dtype", options->dtype,
                   "the samples' type in the file: int16, the device's signed codes; uint16, the "
                   "int16 code's bits, reinterpreted (-1 is 65535; not offset binary)")
      ->check(CLI::IsMember({"int16", "uint16"}))
      ->default_str("int16");
  acquire
      ->add_option("--trigger", options->trigger,
                   "internal: the run starts at once; external: it waits for the device's "
                   "external trigger")
      ->check(CLI::IsMember({"internal", "external"}))
      ->default_str("internal");
  acquire
      ->add_option("--meta", options->meta,
                   "KEY=VALUE written into the sidecar's meta (repeatable; a key of letters, "
                   "digits, '_', '-', '.'; the value kept as a string)")
      ->allow_extra_args(false);
  acquire->add_flag("--volts", options->volts,
                    "write float32 volts (the code times its range's volts per code, from the "
                    "device's range table) instead of int16 codes");
  acquire->add_flag("--time-column", options->timeColumn,
                    "CSV: start each line with the frame's time in seconds (time_s)");
  acquire
      ->add_option("--range-table", options->rangeTable,
                   "the device's range table: the full scale of each range code and the "
                   "interval's unit (default: the virtual device's own; for another device "
                   "ranges/KIND-SERIAL.conf, then ranges/KIND.conf, KIND being pci or dravik, in "
                   "the configuration folder, $XDG_CONFIG_HOME/korax or ~/.config/korax)")
      ->type_name("FILE");
  CLI::Option* plot = acquire->add_option(
      "--plot", options->plot, "the plot's file, .png or .svg in any case (default NAME.png)");
  acquire->add_flag("--no-plot", options->noPlot, "draw no plot");
  acquire->callback([options, acquire, plot, &exitCode] {
    options->plotGiven = plot->count() > 0;
    options->plan.externalTrigger = options->trigger == "external";
    if (options->plot.empty()) options->plot = withExtension(options->output, ".png");
    exitCode = runAcquire(*options, *acquire);
  });
}

}  // namespace korax::cli
