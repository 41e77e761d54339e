// The tracing decorators live with the hosted platform (platform/tracing_endpoint.h).
#pragma once

#include "platform/tracing_endpoint.h"
#include "sim/trace.h"

namespace korax::sim {

using platform::TracingProvider;

}  // namespace korax::sim
