// The ROM chips' modelled clock: an operation takes what it is charged, a pause of the host counts,
// and neither the host's own work between operations nor its waits for a processor do.
#include "sim/modelled_clock.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "platform/clock.h"

namespace korax::sim {
namespace {

struct Step {
  const char* what;
  std::uint64_t charged;  // charged to the modelled clock before the step's gap
  std::uint64_t gap;      // real time from the last reading (the charge included)
  std::uint64_t waited;   // of which the thread waited for a processor
  std::uint64_t counts;   // what the modelled clock advances by
};

TEST(ModelledClock, CountsChargesAndPausesButNotTheHostsWorkOrItsWaits) {
  const Step steps[] = {
      {"an operation's cost", 5, 5, 0, 5},
      {"the host's work between two bytes", 0, 182, 0, 0},
      {"work and a cost", 5, 300, 0, 5},
      {"a sleep of the host", 0, 1500, 0, 1500},
      {"a sleep with its cost", 20, 5000, 0, 5000},
      {"a preemption in the middle of a page", 5, 3400, 3300, 5},
      {"a sleep that ended late for want of a processor", 0, 25000, 4000, 21000},
  };
  auto real = std::make_shared<platform::VirtualClock>(1'000'000);
  std::uint64_t waited = 0;
  ModelledClock modelled(real, [&] { return waited; });
  std::uint64_t before = modelled.nowMicroseconds();
  for (const Step& step : steps) {
    if (step.charged > 0) modelled.charge(step.charged);  // the virtual clock advances by it too
    real->advance(step.gap - step.charged);
    waited += step.waited;
    const std::uint64_t now = modelled.nowMicroseconds();
    EXPECT_EQ(now - before, step.counts) << step.what;
    before = now;
  }
}

}  // namespace
}  // namespace korax::sim
