#include "platform/platform.h"

#include <atomic>

#include "platform/hosted_platform.h"

namespace korax::platform {
namespace {

std::atomic<Services*> gInstalled{nullptr};

Services& nativeDefault() {
  static HostedPlatform hosted(HostedConfig::fromEnvironment());
  return hosted;
}

}  // namespace

Services& active() {
  Services* installed = gInstalled.load(std::memory_order_acquire);
  return installed != nullptr ? *installed : nativeDefault();
}

ScopedServices::ScopedServices(Services& services)
    : previous_(gInstalled.exchange(&services, std::memory_order_acq_rel)) {}

ScopedServices::~ScopedServices() {
  gInstalled.store(previous_, std::memory_order_release);
}

}  // namespace korax::platform
