/*
 * Builds the JSON description of a run that accompanies its samples. sidecarFields() merges three
 * sources: the plan for what the device was asked to do, the run record for identity, versions and
 * times, and the outcome for how the run ended; the small helpers each supply one value or nested
 * object, and sidecarJson() turns the result into text. Nothing is kept between calls, and the
 * instruction words are computed from the plan again, so the plan passed in must be the one the
 * run used. The end texts and the check of metadata keys are separate and produce messages for
 * people.
 */
#include "tools/korax/acquisition_sidecar.h"

#include <cstdio>

namespace korax::cli {
namespace {

// The longest result is 0x, 16 digits and the terminator, 19 characters, so the buffer has room. A
// negative argument prints as its 64-bit pattern, which is why a 32-bit value that may be negative
// has to be made unsigned before the call.
std::string hex(std::int64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
  return text;
}

// The words stored under "end", kept apart from the sentences of endText(). The switch has no
// default, so a compiler that checks enum switches can point out a new enumerator left out here;
// until it is added, it would read as "failure".
const char* endName(RunEnd end) {
  switch (end) {
    case RunEnd::kCount:
      return "count";
    case RunEnd::kDuration:
      return "duration";
    case RunEnd::kInterrupted:
      return "interrupted";
    case RunEnd::kOverflow:
      return "overflow";
    case RunEnd::kWriteFailure:
      return "write_failure";
    case RunEnd::kRunning:
      return "running";
    case RunEnd::kStalled:
      return "stalled";
    case RunEnd::kFailure:
      break;
  }
  return "failure";
}

JsonValue sequenceJson(const AcquisitionPlan& plan) {
  JsonValue words = JsonValue::array();
  for (const std::int32_t word : plan.sequence()) words.push(hex(word));
  return words;
}

// The interval's unit and the range codes' volts come from the device's table; without one the
// times are in frames and the samples in codes, and the sidecar says so with nulls.
JsonValue timingJson(const AcquisitionPlan& plan) {
  // The keys stay present with null values, so a reader finds the same set of names with or
  // without a table.
  if (!plan.table)
    return JsonValue::object()
        .set("interval_unit_seconds", JsonValue())
        .set("step_seconds", JsonValue())
        .set("frame_period_seconds", JsonValue())
        .set("sample_rate_hz", JsonValue());
  // With interval 100, a unit of 0.000001 s and 4 inputs, a step lasts 0.0001 s, a frame 0.0004 s,
  // and each input is sampled at 2500 Hz. The rate divides by the frame time, so the plan needs at
  // least one input and a non-zero interval.
  const double step = plan.interval * plan.table->intervalUnitSeconds;
  return JsonValue::object()
      .set("interval_unit_seconds", plan.table->intervalUnitSeconds)
      .set("step_seconds", step)
      .set("frame_period_seconds", plan.frameSeconds())
      .set("sample_rate_hz", 1 / plan.frameSeconds());  // of each input
}

JsonValue rangeTableJson(const AcquisitionPlan& plan) {
  // An empty value stands for the whole table here, unlike the timing object, which keeps its
  // keys.
  if (!plan.table) return {};
  JsonValue fullScale = JsonValue::array();
  for (const double volts : plan.table->fullScaleVolts) fullScale.push(volts);
  return JsonValue::object()
      .set("source", plan.table->source)
      .set("full_scale_volts", std::move(fullScale))
      .set("interval_unit_seconds", plan.table->intervalUnitSeconds);
}

// Must stay in step with dtypeEncoding(): both let the float type leave the switch and reach the
// final return.
const char* dtypeName(SampleType type) {
  switch (type) {
    case SampleType::kInt16:
      return "int16";
    case SampleType::kUint16:
      return "uint16";
    case SampleType::kFloat32Volts:
      break;
  }
  return "float32";
}

const char* dtypeEncoding(SampleType type) {
  switch (type) {
    case SampleType::kInt16:
      return "the device's int16 codes";
    case SampleType::kUint16:
      return "the int16 code's bits, reinterpreted";
    case SampleType::kFloat32Volts:
      break;
  }
  return "volts: the int16 code times its column's volts_per_code";
}

// Writes null for an empty text, so that a value nobody supplied differs from a real one.
JsonValue textOrNull(const std::string& text) {
  return text.empty() ? JsonValue() : JsonValue(text);
}

JsonValue versionsJson(const RunRecord& run) {
  return JsonValue::object()
      .set("library", run.libraryVersion)
      .set("tool", run.toolVersion)
      .set("firmware", textOrNull(run.firmwareVersion));
}

JsonValue deviceJson(const RunRecord& run, const RunOutcome& outcome) {
  // The selector passes through an unsigned 32-bit type first: -1 becomes 0xFFFFFFFF instead of
  // sixteen F digits.
  return JsonValue::object()
      .set("selector", hex(static_cast<std::uint32_t>(run.selector)))
      .set("type", run.deviceType)
      .set("number", run.deviceNumber)
      .set("serial_number", run.serialNumber ? JsonValue(*run.serialNumber) : JsonValue())
      .set("virtual", run.virtualDevice)
      .set("fifo_size", outcome.fifoSize);
}

JsonValue metaJson(const RunRecord& run) {
  JsonValue meta = JsonValue::object();
  // The user's keys go into an object of their own, so a key such as "frames" cannot replace one
  // of the sidecar's fields.
  for (const auto& [key, value] : run.meta) meta.set(key, value);
  return meta;
}

JsonValue columnsJson(const AcquisitionPlan& plan) {
  const std::vector<std::int32_t> sequence = plan.sequence();
  JsonValue columns = JsonValue::array();
  // Ranges are indexed by input number, not by column: with inputs 5, 2, column 0 reports
  // ranges[5]. An input listed twice yields two columns with the same range. Inputs must lie in
  // 0-7, the bounds of that array.
  for (std::size_t k = 0; k < plan.inputs.size(); ++k) {
    const int input = plan.inputs[k];
    JsonValue column =
        JsonValue::object()
            .set("column", static_cast<std::uint64_t>(k))
            .set("input", input)
            .set("range", plan.ranges[static_cast<std::size_t>(input)])
            .set("instruction", hex(sequence[k]))
            .set("volts_per_code", plan.table
                                       ? JsonValue(plan.voltsPerCode(static_cast<std::uint32_t>(k)))
                                       : JsonValue());
    // Only the columns whose step drives an output carry this key; in the others it is absent, not
    // null.
    if (k < plan.outputs.size()) column.set("output", plan.outputs[k]);
    columns.push(std::move(column));
  }
  return columns;
}

JsonValue outputsJson(const AcquisitionPlan& plan) {
  // Describes the waveform shared by all outputs; which DAC each step drives is recorded with the
  // columns.
  if (plan.outputs.empty()) return {};
  return JsonValue::object()
      .set("waveform", "sine")
      .set("period_frames", plan.outputPeriod)
      .set("amplitude", plan.outputAmplitude)
      .set("loop_back", plan.loopBack);
}

JsonValue rangesJson(const AcquisitionPlan& plan) {
  JsonValue ranges = JsonValue::array();
  // One code for each of the device's inputs in input order, including those the sequence does not
  // sample.
  for (const std::int32_t code : plan.ranges) ranges.push(code);
  return ranges;
}

}  // namespace

// Returns the message for the first rule the key breaks, or an empty string when it may be used.
// The length counts bytes, and 64 is still accepted. Comparing against explicit ranges keeps the
// result independent of the locale, which isalnum() would not.
std::string metaKeyProblem(const std::string& key) {
  if (key.empty()) return "--meta needs KEY=VALUE with a key before the '='";
  if (key.size() > 64) return "--meta key " + key.substr(0, 64) + "...: longer than 64 characters";
  for (const char c : key)
    if (!(c >= 'a' && c <= 'z') && !(c >= 'A' && c <= 'Z') && !(c >= '0' && c <= '9') && c != '_' &&
        c != '-' && c != '.')
      return "--meta key " + jsonQuoted(key) +
             ": only letters, digits, '_', '-' and '.' (ASCII) make a key";
  return "";
}

// The sentence for people, where endName() gives the stored word; a new RunEnd value needs an
// entry in both.
const char* endText(RunEnd end) {
  switch (end) {
    case RunEnd::kCount:
      return "the sample count was reached";
    case RunEnd::kDuration:
      return "the duration was reached";
    case RunEnd::kInterrupted:
      return "interrupted";
    case RunEnd::kOverflow:
      return "FIFO overflow";
    case RunEnd::kWriteFailure:
      return "the samples' file could not be written";
    case RunEnd::kRunning:
      return "running";
    case RunEnd::kStalled:
      return "no sample came: the device is not sampling";
    case RunEnd::kFailure:
      break;
  }
  return "a device function failed";
}

JsonValue sidecarFields(const AcquisitionPlan& plan, const RunRecord& run,
                        const RunOutcome& outcome) {
  JsonValue fields = JsonValue::object();
  fields.set("samples", run.samplesFile)
      .set("dtype", dtypeName(run.type))
      .set("dtype_encoding", dtypeEncoding(run.type))
      .set("units", run.type == SampleType::kFloat32Volts ? "volts" : "codes")
      .set("frames", outcome.frames)
      .set("columns", columnsJson(plan))
      .set("interval", plan.interval)
      .set("ranges", rangesJson(plan))
      .set("outputs", outputsJson(plan))
      .set("trigger", plan.externalTrigger ? "external" : "internal")
      .set("sequence", sequenceJson(plan))
      .set("timing", timingJson(plan))
      .set("range_table", rangeTableJson(plan))
      .set("start_time", run.startTime)
      .set("end_time", run.endTime)
      .set("duration_seconds", outcome.seconds)
      .set("device", deviceJson(run, outcome))
      .set("versions", versionsJson(run))
      .set("meta", metaJson(run))
      .set("end", endName(outcome.end));
  if (!plan.table)
    fields.set("units_note",
               "no range table for this device: the samples are codes and times are in frames");
  // Written only for an overflow: in other runs both numbers are 0, which would read as an
  // overflow at the first sample.
  if (outcome.end == RunEnd::kOverflow)
    fields.set("overflow_sample", outcome.overflowSample)
        .set("overflow_sample_last", outcome.overflowSampleLast);
  if (outcome.end == RunEnd::kWriteFailure) fields.set("write_error", outcome.writeError);
  // The device has one clipping flag for all its inputs: which column clipped is not known.
  return fields.set("clipping", outcome.clipping)
      .set("clipping_per_column", JsonValue())
      .set("clipping_scope", "one flag for all inputs, sampled during the run and at its end");
}

std::string sidecarJson(const AcquisitionPlan& plan, const RunRecord& run,
                        const RunOutcome& outcome) {
  return sidecarFields(plan, run, outcome).text();
}

}  // namespace korax::cli
