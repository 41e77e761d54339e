// The small JSON file beside an acquisition's samples: what each column holds, the sequence,
// interval and ranges, when the run started, on which device, and how it ended. NumPy's file has
// no room for this, and a reader of the data needs it to know what the columns mean.
#pragma once

#include <cstdint>
#include <string>

#include "tools/korax/acquisition_loop.h"
#include "tools/korax/acquisition_plan.h"
#include "tools/korax/npy_writer.h"

namespace korax::cli {

struct RunRecord {
  std::string samplesFile;  // the name of the samples' file, as written into the sidecar
  SampleType type = SampleType::kInt16;
  std::string startTime;  // ISO 8601, UTC
  std::int32_t selector = 0;
  std::string deviceType;  // "PCI card" or "Dravik"
  std::int32_t deviceNumber = 0;
  bool virtualDevice = false;
};

// The sidecar's text.
std::string sidecarJson(const AcquisitionPlan& plan, const RunRecord& run,
                        const RunOutcome& outcome);
// What ended the run, in words ("the sample count was reached").
const char* endText(RunEnd end);

}  // namespace korax::cli
