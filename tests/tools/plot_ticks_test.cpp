// An axis's ticks: round numbers that cover the range, labelled with the decimals they need.
#include "tools/korax/plot_ticks.h"

#include <gtest/gtest.h>

namespace korax::cli {
namespace {

TEST(PlotTicks, AreRoundStepsWithinTheRange) {
  const struct {
    double low, high;
    std::vector<const char*> labels;
  } cases[] = {
      {0, 1.0, {"0.0", "0.2", "0.4", "0.6", "0.8", "1.0"}},
      {-1.2207, 1.2207, {"-1.0", "-0.5", "0.0", "0.5", "1.0"}},
      {0, 0.0999, {"0.00", "0.02", "0.04", "0.06", "0.08"}},
      {-32768, 32767, {"-20000", "0", "20000"}},
      {-4.86, 4.86, {"-4", "-2", "0", "2", "4"}},  // step 5 would leave 0 alone
      {3, 3, {"3"}},
  };
  // The 6 acts as a ceiling on the number of ticks: from -32768 to 32767 a step of 10000 would
  // give seven, -30000 to 30000, so 20000 with its three is expected.
  for (const auto& c : cases) {
    const AxisTicks ticks = axisTicks(c.low, c.high, 6);
    std::vector<std::string> labels;
    for (const double value : ticks.values) {
      // The bounds are compared without tolerance, so a last tick that rounding pushed past 1.0
      // would fail.
      EXPECT_GE(value, c.low);
      EXPECT_LE(value, c.high);
      // The step sets the decimals, which is why zero reads "0.0" at step 0.2 but "0.00" at step
      // 0.02.
      labels.push_back(tickLabel(value, ticks.step));
    }
    EXPECT_EQ(labels, std::vector<std::string>(c.labels.begin(), c.labels.end())) << c.high;
  }
}

TEST(PlotTicks, NoTicksForARangeThatIsNotOne) {
  // A reversed range gives no ticks, unlike the single point 3 to 3 above, which gives one.
  EXPECT_TRUE(axisTicks(1, 0, 5).values.empty());
  EXPECT_TRUE(axisTicks(0, std::numeric_limits<double>::infinity(), 5).values.empty());
}

}  // namespace
}  // namespace korax::cli
