/*
 * Answers questions about the host from POSIX calls and the environment, and turns signals into a
 * flag the caller supplies. InterruptScope keeps that flag's address and the previous signal
 * actions in file-level state, so only one scope may live at a time: a second would overwrite what
 * the first has to restore.
 */
#include <sys/ioctl.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <iterator>

#include "tools/korax/host_system.h"

namespace korax::cli {
namespace {

// Ctrl-C, a request to terminate, and the terminal going away: each ends the command the same way.
// A hang-up that the caller chose to ignore (nohup) stays ignored.
constexpr int kInterrupts[] = {SIGINT, SIGTERM, SIGHUP};

volatile std::sig_atomic_t* interruptFlag = nullptr;
struct sigaction oldActions[std::size(kInterrupts)]{};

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

std::string configurationFolder() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  // A relative or empty value is passed over in favour of HOME.
  if (config != nullptr && config[0] == '/') return std::string(config) + "/korax";
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] != '\0') return std::string(home) + "/.config/korax";
  return "";
}

bool standardErrorIsTerminal() {
  return isatty(STDERR_FILENO) != 0;
}

std::size_t standardErrorColumns() {
  winsize size{};
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  const char* columns = std::getenv("COLUMNS");
  if (columns != nullptr) {
    // Text without leading digits gives 0 and so falls to 80, while "120x" gives 120.
    const long value = std::strtol(columns, nullptr, 10);
    if (value > 0 && value < 100000) return static_cast<std::size_t>(value);
  }
  return 80;
}

std::tm utcTime(std::time_t time) {
  std::tm parts{};
  gmtime_r(&time, &parts);
  return parts;
}

InterruptScope::InterruptScope(volatile std::sig_atomic_t& flag) {
  flag = 0;
  // Set before the handlers go in, so a signal that arrives at once finds the flag.
  interruptFlag = &flag;
  // Zeroed flags leave SA_RESTART off, so a signal can cut a blocking read short with EINTR.
  struct sigaction action {};
  action.sa_handler = onInterrupt;
  sigemptyset(&action.sa_mask);
  for (std::size_t i = 0; i < std::size(kInterrupts); ++i) {
    // Only reads the current action, which decides below whether SIGHUP gets the handler.
    sigaction(kInterrupts[i], nullptr, &oldActions[i]);
    if (kInterrupts[i] != SIGHUP || oldActions[i].sa_handler != SIG_IGN)
      sigaction(kInterrupts[i], &action, nullptr);
  }
}

InterruptScope::~InterruptScope() {
  for (std::size_t i = 0; i < std::size(kInterrupts); ++i)
    sigaction(kInterrupts[i], &oldActions[i], nullptr);
  // Cleared after the loop, so a signal during the restoring can still set the flag.
  interruptFlag = nullptr;
}

}  // namespace korax::cli
