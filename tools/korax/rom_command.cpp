// korax rom read ADDRESS [SELECTOR] [--out FILE] and korax rom write ADDRESS FILE [SELECTOR] --yes:
// one 4096-byte block of a device's program ROM, read (as a hex dump or into a file) or programmed
// and read back with KORAX_ReadROM and KORAX_WriteROM.
#include <CLI/CLI.hpp>
#include <atomic>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "korax.h"
#include "tools/korax/commands.h"
#include "tools/korax/device_session.h"
#include "tools/korax/driver_choice.h"
#include "tools/korax/host_system.h"
#include "tools/korax/input_file.h"
#include "tools/korax/number_option.h"
#include "tools/korax/output_file.h"
#include "tools/korax/read_back.h"

namespace korax::cli {
namespace {

constexpr std::size_t kBlockBytes = 4096;
constexpr const char* kAddresses = "-0x1000, 0, 0x1000, ... 0x6000 (ROM address minus 0x1000)";

// Filled by CLI11 while it parses, one instance for each subcommand: force belongs to read,
// confirmed and initialize to write.
struct RomArguments {
  // As the library takes it, 0x1000 below the ROM address: -0x1000 is ROM address 0 and 0x6000 is
  // 0x7000. Whatever prints an address adds the 0x1000 back.
  int32_t address = 0;
  int32_t selector = 0;  // the first PCI card
  std::string path;      // write: the block; read: --out
  bool confirmed = false;
  bool force = false;
  bool initialize = false;
  DriverChoice driver;
};

// Sixteen bytes to a row, headed by the ROM address of the row's first byte: for address 0 the
// rows begin 1000:, 1010: and so on.
void hexDump(int32_t address, const std::vector<std::uint8_t>& bytes) {
  for (std::size_t line = 0; line < bytes.size(); line += 16) {
    std::printf("%04" PRIX32 ":",
                static_cast<std::uint32_t>(address + 0x1000 + static_cast<int32_t>(line)));
    for (std::size_t i = line; i < line + 16 && i < bytes.size(); ++i)
      std::printf(" %02X", bytes[i]);
    std::printf("\n");
  }
}

// Returns the exit code. Nothing is written to the file or committed until the device has
// delivered the block, so a failed open or read leaves before both.
int runRead(const RomArguments& arguments) {
  // The file is created before the device is touched: a path that cannot be written is found
  // before the read.
  std::optional<OutputFile> file;
  if (!arguments.path.empty())
    file.emplace(arguments.path, arguments.force ? Existing::kReplace : Existing::kKeep);
  DeviceSession device(arguments.driver);
  if (const int failed = device.openOrFail(arguments.selector); failed != 0) return failed;
  std::vector<std::uint8_t> block(kBlockBytes);
  const int32_t status =
      KORAX_ReadROM(device.record(), arguments.address, kBlockBytes, block.data());
  if (status != KORAX_SUCCESS) return fail("rom read: " + statusText(status));
  if (!file) {
    hexDump(arguments.address, block);
    return 0;
  }
  try {
    file->write(block);
    file->commit();
  } catch (const std::runtime_error& error) {
    return fail(error.what());
  }
  std::printf("rom read\t%zu bytes from ROM address 0x%04" PRIX32 " into %s\n", block.size(),
              static_cast<std::uint32_t>(arguments.address + 0x1000), arguments.path.c_str());
  return 0;
}

// The write is one library call of seconds (a minute on a Dravik); on a terminal a line shows
// that it goes on.
int32_t writeWithProgress(DeviceRecord* device, int32_t address, const std::uint8_t* data) {
  // Only ends the display loop below. The status itself is a plain variable, which this thread may
  // read only after join().
  std::atomic<bool> done = false;
  int32_t status = 0;
  // The library call blocks, so it runs on a thread of its own while this one redraws the line.
  // The thread works on this function's locals by reference, so it must be joined before they go.
  std::thread writer([&] {
    status = KORAX_WriteROM(device, address, data);
    done = true;
  });
  if (standardErrorIsTerminal()) {
    const auto start = std::chrono::steady_clock::now();
    while (!done) {
      const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
      std::fprintf(stderr, "\rprogramming and reading back the block ... %.1f s", took.count());
      // Sets both the redraw rate and the delay with which the end is noticed: up to 0.2 s after
      // the call returns.
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    std::fprintf(stderr, "\n");
  }
  writer.join();
  return status;
}

// Returns the exit code of what follows a write: 0 after the mere note, otherwise the outcome of
// the initialization.
int afterWrite(DeviceRecord* device, bool initialize) {
  if (!initialize) {
    std::printf(
        "note\tthe ROM-programmer logic stays loaded: initialize the device (korax init) "
        "before using it\n");
    return 0;
  }
  const int32_t status = KORAX_Initialize(device, 0);
  std::printf("initialize\t%s\n", statusText(status).c_str());
  return status == KORAX_SUCCESS ? 0 : fail("initialize: " + statusText(status));
}

// The library found the block different from what it programmed (19): read it once more and
// name the first byte that did not take.
void reportDifference(DeviceRecord* device, const RomArguments& arguments,
                      const std::vector<std::uint8_t>& block) {
  std::vector<std::uint8_t> back(kBlockBytes);
  // The second read may fail, or may match this time; then the line says only that the block
  // differs, without an address. Both blocks are 4096 bytes, as describeDifference() expects.
  const auto differs =
      KORAX_ReadROM(device, arguments.address, kBlockBytes, back.data()) == KORAX_SUCCESS
          ? describeDifference(block, back, static_cast<std::uint32_t>(arguments.address + 0x1000))
          : std::nullopt;
  std::printf("read-back\tthe block differs from %s%s%s\n", arguments.path.c_str(),
              differs ? ": " : "", differs ? differs->c_str() : "");
}

// Checks the driver choice and the file before it opens the device, so an unusable file ends the
// command with the ROM untouched. The result of the write is printed first, then what the
// read-back showed, then the initialization or the note about it.
int runWrite(const RomArguments& arguments) {
  DeviceSession device(arguments.driver);
  if (device.choiceFailure() != 0) return device.choiceFailure();
  std::vector<std::uint8_t> block;
  if (const std::string problem = readFile(arguments.path.c_str(), block, kBlockBytes);
      !problem.empty())
    return fail("cannot read " + arguments.path + ": " + problem);
  // KORAX_WriteROM() gets a pointer without a length, so the size has to be settled here: 4095
  // bytes are refused just as an empty file is.
  if (block.size() != kBlockBytes)
    return fail(arguments.path + " holds " + std::to_string(block.size()) +
                " bytes; a ROM block is 4096: nothing written");
  if (const int failed = device.openOrFail(arguments.selector); failed != 0) return failed;
  const int32_t status = writeWithProgress(device.record(), arguments.address, block.data());
  std::printf("rom write\t%s\n", statusText(status).c_str());
  if (status == KORAX_SUCCESS)
    std::printf("read-back\tthe block matches %s\n", arguments.path.c_str());
  if (status == KORAX_ERROR_ROM_WRITE) reportDifference(device.record(), arguments, block);
  // A refused address skips both the note and the initialization. After any other status, a failed
  // write included, the programmer logic may be loaded, so afterWrite() still runs.
  const int initialized =
      status == KORAX_ERROR_ROM_ADDRESS ? 0 : afterWrite(device.record(), arguments.initialize);
  // The write's failure decides the exit code even when the initialization after it succeeded.
  if (status != KORAX_SUCCESS) return fail("rom write: " + statusText(status));
  return initialized;
}

void addCommonOptions(CLI::App& command, RomArguments& arguments) {
  command.add_option("ADDRESS", arguments.address, std::string("the block: ") + kAddresses)
      ->required()
      ->transform(number<int32_t>());
}

// Called after the other positionals are added: CLI11 fills them in the order of their
// registration, so write reads ADDRESS FILE SELECTOR and the optional one comes last.
void addSelector(CLI::App& command, RomArguments& arguments) {
  command.add_option("SELECTOR", arguments.selector, "the device (default 0, the first PCI card)")
      ->transform(number<int32_t>());
  addDriverFlags(command, arguments.driver);
}

}  // namespace

// Registers the commands; they run later, from their callbacks, during the parse. The options
// refer to fields of the argument structs, so each callback shares ownership of its struct to keep
// it alive after this function returns. exitCode is held by reference and must outlive the parse.
void addRomCommand(CLI::App& korax, int& exitCode) {
  CLI::App* rom = korax.add_subcommand("rom", "the device's program ROM, one 4096-byte block");
  rom->require_subcommand(1);
  auto read = std::make_shared<RomArguments>();
  CLI::App* readCommand =
      rom->add_subcommand("read", "read a block: a hex dump, or the raw bytes with --out");
  addCommonOptions(*readCommand, *read);
  addSelector(*readCommand, *read);
  readCommand->add_option("--out", read->path, "write the 4096 bytes into FILE");
  addForceFlag(*readCommand, read->force);
  readCommand->callback([read, &exitCode] { exitCode = runRead(*read); });

  auto write = std::make_shared<RomArguments>();
  CLI::App* writeCommand = rom->add_subcommand(
      "write",
      "program a block from a 4096-byte FILE and read it back; the ROM-programmer logic stays "
      "loaded, so initialize the device afterwards (--init does)");
  addCommonOptions(*writeCommand, *write);
  writeCommand->add_option("FILE", write->path, "the 4096 bytes of the block")->required();
  addSelector(*writeCommand, *write);
  writeCommand->add_flag("--yes", write->confirmed,
                         "confirm: the block's old contents are lost (non-volatile memory)");
  writeCommand->add_flag("--init", write->initialize, "initialize the device after the write");
  // Confirmation is checked here, before a file or device is opened, and not as a required option,
  // so that its absence gets a message saying what is at stake.
  writeCommand->callback([write, writeCommand, &exitCode] {
    if (!write->confirmed) {
      exitCode = usageError("rom write changes the device's program ROM: confirm with --yes",
                            *writeCommand);
      return;
    }
    exitCode = runWrite(*write);
  });
}

}  // namespace korax::cli
