// emulated_dravik [--no-firmware] COMMAND [ARGUMENT...]: runs COMMAND with a virtual Dravik plugged
// into an emulated USB bus (dravik_testbed.h), so that a program using the libusb plug-in (korax
// --usb) reaches it through libusb and usbfs as it would a real one. --no-firmware plugs in an FX2
// that has no firmware yet (its own ids, only its loader answers). Exits with COMMAND's exit code.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <exception>

#include "tests/usb/dravik_testbed.h"
#include "usb/usb_ids.h"

int main(int argc, char** argv) {
  korax::testing::runUnderUmockdev(argc, argv);
  int first = 1;
  korax::testing::DravikTestbed::Plugged plugged;
  if (first < argc && std::strcmp(argv[first], "--no-firmware") == 0) {
    plugged.product = korax::usb::kUnprogrammedFx2Id.product;
    plugged.options.usbCpuHeld = true;
    ++first;
  }
  if (first >= argc) {
    std::fprintf(stderr, "usage: emulated_dravik [--no-firmware] COMMAND [ARGUMENT...]\n");
    return 2;
  }
  try {
    korax::testing::DravikTestbed testbed;
    testbed.plug(plugged);
    const pid_t child = fork();
    if (child < 0) return 1;
    if (child == 0) {
      execvp(argv[first], argv + first);
      std::perror(argv[first]);
      _exit(127);
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child) return 1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "emulated_dravik: %s\n", error.what());
    return 1;
  }
}
