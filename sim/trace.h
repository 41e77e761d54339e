// The wire trace lives with the hosted platform (platform/trace.h), which traces any loaded driver;
// the virtual device and the test drivers use it under their own namespace.
#pragma once

#include "platform/trace.h"

namespace korax::sim {

using platform::describeControl;
using platform::describeFileRead;
using platform::describeFileWrite;
using platform::describePortRead;
using platform::describePortWrite;
using platform::describeWords;
using platform::Trace;
using platform::withFailure;

}  // namespace korax::sim
