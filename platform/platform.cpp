/*
 * Picks the Services that calls go to: one process-wide pointer holds an installed implementation,
 * and while it is null active() falls back to the native default, which outside Windows is built
 * on first use.
 */
#include "platform/platform.h"

#include <atomic>

#if defined(_WIN32)
#include "platform/win32_platform.h"
#else
#include "platform/hosted_platform.h"
#endif

namespace korax::platform {
namespace {

std::atomic<Services*> gInstalled{nullptr};

Services& nativeDefault() {
#if defined(_WIN32)
  return win32Platform();
#else
  static HostedPlatform hosted(HostedConfig::fromEnvironment());
  return hosted;
#endif
}

}  // namespace

Services& active() {
  Services* installed = gInstalled.load(std::memory_order_acquire);
  return installed != nullptr ? *installed : nativeDefault();
}

ScopedServices::ScopedServices(Services& services)
    : previous_(gInstalled.exchange(&services, std::memory_order_acq_rel)) {}

// Puts back what the constructor displaced, so nested scopes must end in reverse order.
ScopedServices::~ScopedServices() {
  gInstalled.store(previous_, std::memory_order_release);
}

}  // namespace korax::platform
