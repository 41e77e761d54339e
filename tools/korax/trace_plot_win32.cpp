// The plot of a build without cairo (the Windows build): korax acquire draws none, and says so.
#include <stdexcept>

#include "tools/korax/trace_plot.h"

namespace korax::cli {

const char* plotUnavailableReason() {
  return "plotting is not available in this build (it has no cairo); the samples' file holds "
         "the traces";
}

TracePlot::TracePlot(std::vector<std::string> columnNames, PlotAxes axes)
    : names_(std::move(columnNames)), axes_(std::move(axes)) {}

void TracePlot::add(std::span<const std::uint16_t>) {}

void TracePlot::write(OutputFile&, PlotFormat, const std::string&) const {
  throw std::runtime_error(plotUnavailableReason());
}

}  // namespace korax::cli
