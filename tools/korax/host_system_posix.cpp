#include <unistd.h>

#include <csignal>
#include <cstdlib>

#include "tools/korax/host_system.h"

namespace korax::cli {
namespace {

volatile std::sig_atomic_t* interruptFlag = nullptr;
struct sigaction oldInterrupt {};
struct sigaction oldTerminate {};

extern "C" void onInterrupt(int) {
  if (interruptFlag != nullptr) *interruptFlag = 1;
}

}  // namespace

void prepareProcess() {
  std::signal(SIGXFSZ, SIG_IGN);
}

bool setEnvironment(const char* name, const char* value) {
  return setenv(name, value, 1) == 0;
}

bool standardErrorIsTerminal() {
  return isatty(STDERR_FILENO) != 0;
}

std::tm utcTime(std::time_t time) {
  std::tm parts{};
  gmtime_r(&time, &parts);
  return parts;
}

InterruptScope::InterruptScope(volatile std::sig_atomic_t& flag) {
  flag = 0;
  interruptFlag = &flag;
  struct sigaction action {};
  action.sa_handler = onInterrupt;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, &oldInterrupt);
  sigaction(SIGTERM, &action, &oldTerminate);
}

InterruptScope::~InterruptScope() {
  sigaction(SIGINT, &oldInterrupt, nullptr);
  sigaction(SIGTERM, &oldTerminate, nullptr);
  interruptFlag = nullptr;
}

}  // namespace korax::cli
