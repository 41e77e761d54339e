// A test fixture that installs a hosted platform on a virtual clock, with a recording driver whose
// operations go to a trace.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/hosted_platform.h"
#include "sim/recording_driver.h"
#include "platform/trace.h"
#include "platform/tracing_endpoint.h"

namespace korax::testing {

class HostedFixture : public ::testing::Test {
 protected:
  HostedFixture() {
    // A directory that does not exist: no marker file of the machine running the tests counts.
    config_.currentDirectory = "/nonexistent/korax-test";
    config_.clock = clock_;
    config_.providers.push_back(tracing_);
    config_.ports.push_back({0, 0xFFFF, tracing_});
  }

  // Installs the platform as configured so far; call after adjusting config().
  void install() {
    scoped_.reset();
    platform_ = std::make_unique<platform::HostedPlatform>(config_);
    scoped_.emplace(*platform_);
  }

  platform::HostedConfig& config() { return config_; }
  sim::RecordingDriver& driver() { return *driver_; }
  std::vector<std::string> trace() const { return trace_->lines(); }
  void clearTrace() { trace_->clear(); }
  platform::VirtualClock& clock() { return *clock_; }

  std::shared_ptr<platform::VirtualClock> clock_ = std::make_shared<platform::VirtualClock>();
  std::shared_ptr<platform::Trace> trace_ = std::make_shared<platform::Trace>();
  std::shared_ptr<sim::RecordingDriver> driver_ = std::make_shared<sim::RecordingDriver>();
  std::shared_ptr<platform::TracingProvider> tracing_ =
      std::make_shared<platform::TracingProvider>(driver_, driver_, trace_);

 private:
  platform::HostedConfig config_;
  std::unique_ptr<platform::HostedPlatform> platform_;
  std::optional<platform::ScopedServices> scoped_;
};

}  // namespace korax::testing
