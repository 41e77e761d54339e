// The ticks of a plot's axis: round numbers, 1, 2 or 5 times a power of ten apart, as people read
// them off a graph.
#pragma once

#include <string>
#include <vector>

namespace korax::cli {

struct AxisTicks {
  std::vector<double> values;  // ascending, within [low, high]
  double step = 0;
};

// About `count` (at least 2) ticks between `low` and `high`; a single value gets one tick.
AxisTicks axisTicks(double low, double high, int count);

// `value` with as many decimals as the ticks' step needs: 0.25 for a step of 0.05, 20000 for 5000.
std::string tickLabel(double value, double step);

}  // namespace korax::cli
