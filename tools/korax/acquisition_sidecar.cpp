#include "tools/korax/acquisition_sidecar.h"

#include <cstdio>
#include <string_view>

namespace korax::cli {
namespace {

// The length of the well-formed UTF-8 sequence that starts `text` (no overlong form, no
// surrogate, nothing above U+10FFFF), or 0 when it is not one.
std::size_t utf8Length(std::string_view text) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  }
  if (length == 0 || text.size() < length || byte(1) < low || byte(1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i)
    if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
  return length;
}

// A JSON string. File names are bytes: what is not UTF-8 becomes U+FFFD, so that the sidecar
// stays JSON whatever the name.
std::string quoted(std::string_view text) {
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      if (c == '"' || c == '\\') out += '\\';
      if (c < 0x20) {
        char escape[8];
        std::snprintf(escape, sizeof escape, "\\u%04x", c);
        out += escape;
      } else {
        out += static_cast<char>(c);
      }
      ++i;
    } else if (const std::size_t length = utf8Length(text.substr(i)); length > 0) {
      out += text.substr(i, length);
      i += length;
    } else {
      out += "\\ufffd";
      ++i;
    }
  }
  return out + "\"";
}

std::string hex(std::int64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "\"0x%llX\"", static_cast<unsigned long long>(value));
  return text;
}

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
    case RunEnd::kFailure:
      break;
  }
  return "failure";
}

// A finite number, with enough digits to give back the double.
std::string number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.17g", value);
  return text;
}

std::string sequenceJson(const AcquisitionPlan& plan) {
  std::string out = "[";
  for (const std::int32_t word : plan.sequence()) out += (out.size() > 1 ? ", " : "") + hex(word);
  return out + "]";
}

// The interval register's unit belongs to the device; the tool takes it to be a microsecond, as
// the virtual device's is, and says so.
std::string timingJson(const AcquisitionPlan& plan) {
  const double steps = plan.interval * static_cast<double>(plan.columns());
  return "{\"interval_unit_seconds\": 1e-06, \"interval_unit_assumed\": true, "
         "\"step_seconds\": " +
         number(plan.interval / 1e6) +
         ", \"frame_period_seconds\": " + number(plan.frameSeconds()) +
         ", \"sample_rate_hz\": " + number(1e6 / steps) + "}";
}

std::string versionsJson(const RunRecord& run) {
  return "{\"library\": " + quoted(run.libraryVersion) + ", \"tool\": " + quoted(run.toolVersion) +
         ", \"firmware\": " + (run.firmwareVersion.empty() ? "null" : quoted(run.firmwareVersion)) +
         "}";
}

std::string deviceJson(const RunRecord& run, const RunOutcome& outcome) {
  return "{\"selector\": " + hex(static_cast<std::uint32_t>(run.selector)) +
         ", \"type\": " + quoted(run.deviceType) +
         ", \"number\": " + std::to_string(run.deviceNumber) + ", \"serial_number\": " +
         (run.serialNumber ? std::to_string(*run.serialNumber) : std::string("null")) +
         ", \"virtual\": " + (run.virtualDevice ? "true" : "false") +
         ", \"fifo_size\": " + std::to_string(outcome.fifoSize) + "}";
}

std::string metaJson(const RunRecord& run) {
  std::string out = "{";
  for (const auto& [key, value] : run.meta)
    out += (out.size() > 1 ? ", " : "") + quoted(key) + ": " + quoted(value);
  return out + "}";
}

std::string columnsJson(const AcquisitionPlan& plan) {
  const std::vector<std::int32_t> sequence = plan.sequence();
  std::string out = "[";
  for (std::size_t k = 0; k < plan.inputs.size(); ++k) {
    const int input = plan.inputs[k];
    out += k == 0 ? "\n    " : ",\n    ";
    out += "{\"column\": " + std::to_string(k) + ", \"input\": " + std::to_string(input) +
           ", \"range\": " + std::to_string(plan.ranges[static_cast<std::size_t>(input)]) +
           ", \"instruction\": " + hex(sequence[k]);
    if (k < plan.outputs.size()) out += ", \"output\": " + std::to_string(plan.outputs[k]);
    out += "}";
  }
  return out + "\n  ]";
}

}  // namespace

std::string metaKeyProblem(const std::string& key) {
  if (key.empty()) return "--meta needs KEY=VALUE with a key before the '='";
  if (key.size() > 64) return "--meta key " + key.substr(0, 64) + "...: longer than 64 characters";
  for (const char c : key)
    if (!(c >= 'a' && c <= 'z') && !(c >= 'A' && c <= 'Z') && !(c >= '0' && c <= '9') && c != '_' &&
        c != '-' && c != '.')
      return "--meta key " + quoted(key) +
             ": only letters, digits, '_', '-' and '.' (ASCII) make a key";
  return "";
}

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
    case RunEnd::kFailure:
      break;
  }
  return "a device function failed";
}

std::string sidecarJson(const AcquisitionPlan& plan, const RunRecord& run,
                        const RunOutcome& outcome) {
  std::string ranges = "[";
  for (std::size_t i = 0; i < plan.ranges.size(); ++i)
    ranges += (i == 0 ? "" : ", ") + std::to_string(plan.ranges[i]);
  ranges += "]";
  std::string outputs = "null";
  if (!plan.outputs.empty())
    outputs = "{\"waveform\": \"sine\", \"period_frames\": " + std::to_string(plan.outputPeriod) +
              ", \"amplitude\": " + std::to_string(plan.outputAmplitude) +
              ", \"loop_back\": " + (plan.loopBack ? "true" : "false") + "}";
  std::string text = "{\n";
  text += "  \"samples\": " + quoted(run.samplesFile) + ",\n";
  const bool signedCodes = run.type == SampleType::kInt16;
  text += std::string("  \"dtype\": \"") + (signedCodes ? "int16" : "uint16") + "\",\n";
  text += std::string("  \"dtype_encoding\": \"") +
          (signedCodes ? "the device's int16 codes" : "the int16 code's bits, reinterpreted") +
          "\",\n";
  text += "  \"frames\": " + std::to_string(outcome.frames) + ",\n";
  text += "  \"columns\": " + columnsJson(plan) + ",\n";
  text += "  \"interval\": " + std::to_string(plan.interval) + ",\n";
  text += "  \"ranges\": " + ranges + ",\n";
  text += "  \"outputs\": " + outputs + ",\n";
  text += "  \"trigger\": " + std::string(plan.externalTrigger ? "\"external\"" : "\"internal\"") +
          ",\n";
  text += "  \"sequence\": " + sequenceJson(plan) + ",\n";
  text += "  \"timing\": " + timingJson(plan) + ",\n";
  text += "  \"start_time\": " + quoted(run.startTime) + ",\n";
  text += "  \"end_time\": " + quoted(run.endTime) + ",\n";
  text += "  \"duration_seconds\": " + number(outcome.seconds) + ",\n";
  text += "  \"device\": " + deviceJson(run, outcome) + ",\n";
  text += "  \"versions\": " + versionsJson(run) + ",\n";
  text += "  \"meta\": " + metaJson(run) + ",\n";
  text += std::string("  \"end\": \"") + endName(outcome.end) + "\",\n";
  if (outcome.end == RunEnd::kOverflow)
    text += "  \"overflow_sample\": " + std::to_string(outcome.overflowSample) + ",\n";
  if (outcome.end == RunEnd::kOverflow)
    text += "  \"overflow_sample_last\": " + std::to_string(outcome.overflowSampleLast) + ",\n";
  if (outcome.end == RunEnd::kWriteFailure)
    text += "  \"write_error\": " + quoted(outcome.writeError) + ",\n";
  // The device has one clipping flag for all its inputs: which column clipped is not known.
  text += std::string("  \"clipping\": ") + (outcome.clipping ? "true" : "false") + ",\n";
  text += "  \"clipping_per_column\": null,\n";
  text +=
      "  \"clipping_scope\": \"one flag for all inputs, sampled during the run and at its "
      "end\"\n}\n";
  return text;
}

}  // namespace korax::cli
