// What the tool asks of its host beyond standard C++, in one place: one implementation for POSIX
// hosts (host_system_posix.cpp) and one for Windows (host_system_win32.cpp).
#pragma once

#include <csignal>
#include <cstddef>
#include <ctime>
#include <string>

namespace korax::cli {

// Once at start: a write beyond the file size limit fails with an error that is reported, rather
// than ending the process.
void prepareProcess();

// Sets a variable of this process's environment, for the library to read at its first use; false
// when the environment refuses it.
bool setEnvironment(const char* name, const char* value);

// Whether standard error is a terminal: progress lines are drawn only there.
bool standardErrorIsTerminal();

// The width of the terminal on standard error in columns: the window's, else $COLUMNS, else 80.
std::size_t standardErrorColumns();

// The user's folder for the tool's settings (the devices' range tables): $XDG_CONFIG_HOME/korax,
// else ~/.config/korax, on POSIX hosts; %APPDATA%\korax on Windows. Empty when the environment
// names none.
std::string configurationFolder();

// `time` broken down in UTC.
std::tm utcTime(std::time_t time);

// While a scope lives, Ctrl-C, a request to terminate and a hang-up (each where the host has it)
// set `flag` instead of ending the process; the handlers before it come back when it ends.
class InterruptScope {
 public:
  explicit InterruptScope(volatile std::sig_atomic_t& flag);
  ~InterruptScope();
  InterruptScope(const InterruptScope&) = delete;
  InterruptScope& operator=(const InterruptScope&) = delete;
};

}  // namespace korax::cli
