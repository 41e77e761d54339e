#include "tools/korax/plot_ticks.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace korax::cli {

AxisTicks axisTicks(double low, double high, int count) {
  AxisTicks ticks;
  if (!std::isfinite(low) || !std::isfinite(high) || high < low) return ticks;
  if (high == low) {
    ticks.values.push_back(low);
    return ticks;
  }
  const double rough = (high - low) / std::max(1, count - 1);
  double power = std::pow(10.0, std::floor(std::log10(rough)));
  const double fraction = rough / power;
  // The steps 1, 2 and 5 times a power of ten, from the one nearest the rough step down, until at
  // least three ticks (or `count`) fall within the range.
  int index = fraction <= 1 ? 0 : fraction <= 2 ? 1 : fraction <= 5 ? 2 : 3;
  constexpr double kMultiples[] = {1, 2, 5, 10};
  const std::size_t wanted = static_cast<std::size_t>(std::min(3, std::max(1, count)));
  do {
    ticks.step = kMultiples[index] * power;
    ticks.values.clear();
    // Tick k of the step's multiples; computed from k, so that rounding does not add up.
    const double first = std::ceil(low / ticks.step - 1e-9);
    for (double k = first; k * ticks.step <= high + ticks.step * 1e-9; ++k)
      ticks.values.push_back(k * ticks.step == 0 ? 0.0 : k * ticks.step);
    if (--index < 0) {
      index = 2;
      power /= 10;
    }
  } while (ticks.values.size() < wanted);
  return ticks;
}

std::string tickLabel(double value, double step) {
  char text[48];
  if (step > 0)
    std::snprintf(text, sizeof text, "%.*f",
                  std::max(0, static_cast<int>(-std::floor(std::log10(step) + 1e-9))), value);
  else
    std::snprintf(text, sizeof text, "%g", value);
  // "-0" for a value that rounds to zero reads oddly.
  return std::string(text) == "-0" ? "0" : text;
}

}  // namespace korax::cli
