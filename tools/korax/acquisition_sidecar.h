// The small JSON file beside an acquisition's samples: what each column holds, the sequence,
// interval, timing, ranges and trigger, when the run started and ended, on which device (its
// serial number and firmware) with which library and tool, how it ended, and the user's --meta.
// NumPy's file has no room for this, and a reader of the data needs it to know what the columns
// mean.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tools/korax/acquisition_loop.h"
#include "tools/korax/acquisition_plan.h"
#include "tools/korax/json_value.h"
#include "tools/korax/npy_writer.h"

namespace korax::cli {

struct RunRecord {
  std::string samplesFile;  // the name of the samples' file, as written into the sidecar
  SampleType type = SampleType::kInt16;
  std::string startTime;  // ISO 8601, UTC: when the run was started (or armed, for a trigger)
  std::string endTime;    // ISO 8601, UTC: when it was stopped
  std::int32_t selector = 0;
  std::string deviceType;  // "PCI card" or "Dravik"
  std::int32_t deviceNumber = 0;
  bool virtualDevice = false;
  std::optional<std::uint32_t> serialNumber;  // none when the device does not give it
  std::string libraryVersion;                 // "major.minor"
  std::string toolVersion;
  std::string firmwareVersion;  // the Dravik's USB firmware, "major.minor"; empty on the PCI card
  std::vector<std::pair<std::string, std::string>> meta;  // --meta, in the order given
};

// The sidecar's fields, and its text.
JsonValue sidecarFields(const AcquisitionPlan& plan, const RunRecord& run,
                        const RunOutcome& outcome);
std::string sidecarJson(const AcquisitionPlan& plan, const RunRecord& run,
                        const RunOutcome& outcome);
// The problem with a --meta key (empty, too long, or a character other than a letter, digit,
// '_', '-' or '.'), or empty.
std::string metaKeyProblem(const std::string& key);
// What ended the run, in words ("the sample count was reached").
const char* endText(RunEnd end);

}  // namespace korax::cli
