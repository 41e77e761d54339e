#include <io.h>
#include <windows.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iterator>

#include "tools/korax/host_system.h"

namespace korax::cli {
namespace {

volatile std::sig_atomic_t* interruptFlag = nullptr;
// Ctrl-C, a request to terminate and Ctrl-Break each end the command the same way.
constexpr int kInterrupts[] = {SIGINT, SIGTERM, SIGBREAK};
void (*oldHandlers[std::size(kInterrupts)])(int) = {};

extern "C" void onInterrupt(int signal) {
  if (interruptFlag != nullptr) *interruptFlag = 1;
  // The C runtime resets a handler to the default before calling it.
  std::signal(signal, onInterrupt);
}

}  // namespace

void prepareProcess() {
  // Windows has no file size limit signal: a write beyond a limit already fails with an error.
}

bool setEnvironment(const char* name, const char* value) {
  return _putenv_s(name, value) == 0;
}

std::string configurationFolder() {
  const char* appData = std::getenv("APPDATA");
  if (appData == nullptr || appData[0] == '\0') return "";
  return std::string(appData) + "\\korax";
}

bool standardErrorIsTerminal() {
  return _isatty(_fileno(stderr)) != 0;
}

std::size_t standardErrorColumns() {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info) != 0 &&
      info.srWindow.Right >= info.srWindow.Left)
    return static_cast<std::size_t>(info.srWindow.Right - info.srWindow.Left + 1);
  const char* columns = std::getenv("COLUMNS");
  if (columns != nullptr) {
    const long value = std::strtol(columns, nullptr, 10);
    if (value > 0 && value < 100000) return static_cast<std::size_t>(value);
  }
  return 80;
}

std::tm utcTime(std::time_t time) {
  std::tm parts{};
  gmtime_s(&parts, &time);
  return parts;
}

InterruptScope::InterruptScope(volatile std::sig_atomic_t& flag) {
  flag = 0;
  interruptFlag = &flag;
  for (std::size_t i = 0; i < std::size(kInterrupts); ++i)
    oldHandlers[i] = std::signal(kInterrupts[i], onInterrupt);
}

InterruptScope::~InterruptScope() {
  for (std::size_t i = 0; i < std::size(kInterrupts); ++i)
    std::signal(kInterrupts[i], oldHandlers[i]);
  interruptFlag = nullptr;
}

}  // namespace korax::cli
