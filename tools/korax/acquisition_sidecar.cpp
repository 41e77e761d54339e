#include "tools/korax/acquisition_sidecar.h"

#include <cstdio>

namespace korax::cli {
namespace {

// A JSON string; the texts here are the tool's own and file names, so only quotes, backslashes
// and control characters need escapes.
std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", c);
      out += escape;
    } else {
      out += c;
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
    case RunEnd::kFailure:
      break;
  }
  return "failure";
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
  text += std::string("  \"dtype\": \"") + (run.type == SampleType::kInt16 ? "int16" : "uint16") +
          "\",\n";
  text += "  \"frames\": " + std::to_string(outcome.frames) + ",\n";
  text += "  \"columns\": " + columnsJson(plan) + ",\n";
  text += "  \"interval\": " + std::to_string(plan.interval) + ",\n";
  text += "  \"ranges\": " + ranges + ",\n";
  text += "  \"outputs\": " + outputs + ",\n";
  text += "  \"start_time\": " + quoted(run.startTime) + ",\n";
  text += "  \"device\": {\"selector\": " + hex(static_cast<std::uint32_t>(run.selector)) +
          ", \"type\": " + quoted(run.deviceType) +
          ", \"number\": " + std::to_string(run.deviceNumber) +
          ", \"virtual\": " + (run.virtualDevice ? "true" : "false") +
          ", \"fifo_size\": " + std::to_string(outcome.fifoSize) + "},\n";
  text += std::string("  \"end\": \"") + endName(outcome.end) + "\",\n";
  if (outcome.end == RunEnd::kOverflow)
    text += "  \"overflow_sample\": " + std::to_string(outcome.overflowSample) + ",\n";
  if (outcome.end == RunEnd::kOverflow)
    text += "  \"overflow_sample_last\": " + std::to_string(outcome.overflowSampleLast) + ",\n";
  text += std::string("  \"clipping\": ") + (outcome.clipping ? "true" : "false") + "\n}\n";
  return text;
}

}  // namespace korax::cli
