// korax pci-rom read SECTOR [SELECTOR] [--out FILE] and korax pci-rom write SECTOR FILE [SELECTOR]
// --yes: one 4096-byte sector of a PCI card's own ROM, which holds the card's serial number in
// sector 0.
#include <CLI/CLI.hpp>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "korax.h"
#include "tools/korax/commands.h"
#include "tools/korax/device_session.h"
#include "tools/korax/driver_choice.h"
#include "tools/korax/input_file.h"
#include "tools/korax/number_option.h"
#include "tools/korax/output_file.h"
#include "tools/korax/read_back.h"

namespace korax::cli {
namespace {

constexpr int32_t kSectorBytes = 4096;
// Sectors count from 0, so the last one starts at 7 * 4096 = 28672 (0x7000).
constexpr int32_t kLastSector = 7;

// The parsed values of one subcommand; read and write each have their own instance. Only write
// sets `confirmed` and only read sets `force`.
struct Arguments {
  int32_t sector = 0;
  int32_t selector = 0;
  // For read the output file, where empty means a listing on stdout; for write the required input
  // file.
  std::string path;
  bool confirmed = false;
  bool force = false;
  DriverChoice driver;
  // The byte address that the library calls take, for example 3 * 4096 = 0x3000. The option's
  // range of 0 to 7 keeps the product small.
  int32_t address() const { return sector * kSectorBytes; }
};

void printSector(const Arguments& arguments) {
  std::printf("sector\t%d (0x%04X)\n", static_cast<int>(arguments.sector),
              static_cast<unsigned>(arguments.address()));
}

// Sixteen bytes a line, each line led by its ROM address.
void dump(const std::vector<std::uint8_t>& bytes, int32_t address) {
  for (std::size_t line = 0; line < bytes.size(); line += 16) {
    std::printf("%04X ", static_cast<unsigned>(address + static_cast<int32_t>(line)));
    // Reads sixteen bytes without checking the end, so the size must be a multiple of 16; a sector
    // gives 256 full lines.
    for (std::size_t i = line; i < line + 16; ++i) std::printf(" %02X", bytes[i]);
    std::printf("\n");
  }
}

// Turns the exceptions of OutputFile into the command's exit code. The "file" line is printed only
// after commit(), when the target is in place.
int saveSector(OutputFile& file, const std::vector<std::uint8_t>& bytes) {
  try {
    file.write(bytes);
    file.commit();
  } catch (const std::exception& error) {
    return fail(error.what());
  }
  std::printf("file\t%s\n", file.path().c_str());
  return 0;
}

int readSector(const Arguments& arguments) {
  // Created before the card is touched, so that a path that cannot be written is found first.
  std::optional<OutputFile> file;
  // A refused or uncreatable path throws here and is not caught in this function.
  if (!arguments.path.empty())
    file.emplace(arguments.path, arguments.force ? Existing::kReplace : Existing::kKeep);
  DeviceSession card(arguments.driver);
  // Returning here, or after a failed read, destroys the uncommitted file, which removes its
  // temporary and leaves an existing target as it was.
  if (const int failed = card.openOrFail(arguments.selector, Needs::kPciCard); failed != 0)
    return failed;
  card.printDevice();
  printSector(arguments);
  std::vector<std::uint8_t> bytes(kSectorBytes);
  const int32_t status = KORAX_ReadPCIROMSector(card.record(), arguments.address(), bytes.data());
  std::printf("read\t%s\n", statusText(status).c_str());
  if (status != KORAX_SUCCESS) return fail("read: " + statusText(status));
  if (!file) {
    dump(bytes, arguments.address());
    return 0;
  }
  return saveSector(*file, bytes);
}

// The library programs the sector without reading it back; the tool reads it and names the first
// byte that did not take (a worn-out cell, a write the chip ignored).
int writeSector(DeviceRecord* device, const Arguments& arguments,
                const std::vector<std::uint8_t>& data) {
  printSector(arguments);
  // The library gets a bare pointer, so `data` must hold a full sector; runWrite() checks that
  // beforehand.
  const int32_t status = KORAX_WritePCIROMSector(device, arguments.address(), data.data());
  std::printf("write\t%s\n", statusText(status).c_str());
  if (status != KORAX_SUCCESS) return fail("write: " + statusText(status));
  std::vector<std::uint8_t> back(kSectorBytes);
  const int32_t read = KORAX_ReadPCIROMSector(device, arguments.address(), back.data());
  // The sector has already been programmed at this point, so a failure here says nothing about
  // whether the new bytes took.
  if (read != KORAX_SUCCESS) return fail("read-back: " + statusText(read));
  const auto differs =
      describeDifference(data, back, static_cast<std::uint32_t>(arguments.address()));
  // An empty result means that the two buffers agree.
  if (!differs) {
    std::printf("read-back\tmatches the file\n");
    return 0;
  }
  std::printf("read-back\tdiffers from the file: %s\n", differs->c_str());
  return fail(std::string("read-back: the sector differs from the file first at ") + *differs);
}

// Checks the confirmation, then the file, then its size, and opens the card last, so that a
// mistake in the arguments or the file ends the command before the device is involved.
int runWrite(const Arguments& arguments, const CLI::App& command) {
  if (!arguments.confirmed)
    return usageError("writing changes the card's ROM for good: give --yes to go ahead", command);
  std::vector<std::uint8_t> data;
  if (const std::string problem = readFile(arguments.path.c_str(), data, kSectorBytes);
      !problem.empty())
    return fail("cannot read " + arguments.path + ": " + problem);
  // A shorter file is refused rather than padded: 4095 bytes fail as surely as none.
  if (data.size() != static_cast<std::size_t>(kSectorBytes))
    return fail(arguments.path + " holds " + std::to_string(data.size()) +
                " bytes; a sector takes exactly 4096");
  DeviceSession card(arguments.driver);
  if (const int failed = card.openOrFail(arguments.selector, Needs::kPciCard); failed != 0)
    return failed;
  card.printDevice();
  return writeSector(card.record(), arguments, data);
}

void addSectorOptions(CLI::App& command, Arguments& arguments) {
  // The transform runs before CLI11 converts the text, so "0x7" arrives as "7", while "8" is
  // refused with the range in the message.
  command.add_option("SECTOR", arguments.sector, "the sector, 0 to 7 (4096 bytes each)")
      ->required()
      ->transform(number<int32_t>(0, kLastSector));
}

// CLI11 fills positionals in the order they were added, so this must come after SECTOR and, for
// write, after FILE; otherwise the selector would take the file's place.
void addSelector(CLI::App& command, Arguments& arguments) {
  // With no bounds given, the whole int32_t range passes, negative numbers included. --device
  // below fills the same field, and its empty group hides it from the help.
  command.add_option("SELECTOR", arguments.selector, "the PCI card (default 0, the first)")
      ->transform(number<int32_t>());
  // The option form of earlier versions, kept for the scripts that use it.
  command.add_option("--device", arguments.selector)->transform(number<int32_t>())->group("");
  addDriverFlags(command, arguments.driver);
}

void addRead(CLI::App& pciRom, int& exitCode) {
  CLI::App* read = pciRom.add_subcommand(
      "read", "read one sector of the card's ROM: a hex listing, or the 4096 bytes into a file");
  // The options keep references into this object and are filled during parsing, after this
  // function has returned. The callback's copy of the shared pointer keeps it alive until then.
  auto arguments = std::make_shared<Arguments>();
  addSectorOptions(*read, *arguments);
  read->add_option("--out", arguments->path, "write the sector's bytes into this file");
  addForceFlag(*read, arguments->force);
  addSelector(*read, *arguments);
  // exitCode is held by reference, so the caller's variable must outlive the parse that runs this
  // callback.
  read->callback([arguments, &exitCode] { exitCode = readSector(*arguments); });
}

void addWrite(CLI::App& pciRom, int& exitCode) {
  CLI::App* write = pciRom.add_subcommand(
      "write",
      "program one sector of the card's ROM from a file of exactly 4096 bytes and read it back "
      "(sector 0 holds the serial number); needs --yes");
  auto arguments = std::make_shared<Arguments>();
  addSectorOptions(*write, *arguments);
  write->add_option("FILE", arguments->path, "the sector's 4096 bytes")->required();
  // Not marked as required, so that runWrite() can answer a missing --yes with its own
  // explanation.
  write->add_flag("--yes", arguments->confirmed, "confirm that the ROM is to be changed");
  addSelector(*write, *arguments);
  // The subcommand's pointer goes along for usageError(); the parent App owns it, so it stays
  // valid while the callback can run.
  write->callback([arguments, write, &exitCode] { exitCode = runWrite(*arguments, *write); });
}

}  // namespace

void addPciRomCommand(CLI::App& korax, int& exitCode) {
  CLI::App* pciRom = korax.add_subcommand("pci-rom", "the PCI card's own ROM, sector by sector");
  // Exactly one of read and write must be given; a bare "pci-rom" is a parse error and leaves
  // exitCode untouched.
  pciRom->require_subcommand(1);
  addRead(*pciRom, exitCode);
  addWrite(*pciRom, exitCode);
}

}  // namespace korax::cli
