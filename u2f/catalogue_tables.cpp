/*
 * Pairs numeric codes with display texts and hands the pairs out as spans over static arrays.
 * Functions and devices are picked by product, because one code can have different texts under
 * different products; the other tables are picked by ID type. The caller then has to search the
 * span for its code, since codes have gaps and do not follow the positions. The outer arrays tie a
 * product or an ID type to its table by position alone, so their order must not change.
 */
#include "u2f/catalogue_tables.h"

namespace korax::u2f {
namespace {

// Codes jump from 0x1 to 0x100 and from 0x400 to 0x10000, so the entry at position 2 is code
// 0x100, not code 2.
constexpr Named kKoraxFunctions[] = {
    {0x0, "KORAX Program system PEROM"},
    {0x1, "KORAX Program user PEROM"},
    {0x100, "KORAX Bootloader Interface"},
    {0x200, "KORAX Standard Isolated"},
    {0x201, "KORAX Phase shift Isolated"},
    {0x202, "KORAX Dynamic clamp Isolated"},
    {0x300, "KORAX 256K Samples CMOS Interface"},
    {0x301, "KORAX 1M Samples CMOS Interface"},
    {0x302, "KORAX 1M Samples TTL Interface"},
    {0x400, "KORAX PCM Interface"},
    {0x10000, "Dravik Standard code"},
};

constexpr Named kOskelFunctions[] = {
    {0x0, "Oskel DSP Bootloader code"},          {0x100, "Oskel DSP Standard kernel code"},
    {0x200, "Oskel Standard cable interface"},   {0x300, "Oskel Standard DSP interface"},
    {0x400, "Oskel Standard Signed pipeline"},   {0x401, "Oskel Standard Unsigned pipeline"},
    {0x500, "Oskel Standard Overlay interface"},
};

constexpr Named kTavrinFunctions[] = {
    {0x100, "Tavrin DSP Standard kernel code"}, {0x101, "Tavrin DSP Code to Program EEPROM"},
    {0x102, "Tavrin DSP Bootloader Code"},      {0x103, "Tavrin DSP Systemloader Code"},
    {0x104, "Tavrin DSP Tester Code"},          {0x105, "Tavrin DSP Rackloader Code"},
    {0x106, "Tavrin DSP Special Output Code"},  {0x200, "Tavrin Standard Host Interface"},
    {0x300, "Tavrin Standard Rack Interface"},
};

// Code 0x10000 also stands in kKoraxFunctions with another text, so a lookup needs the product as
// well as the code.
constexpr Named kLumisFunctions[] = {
    {0x10000, "Pargo Standard code"},
};

constexpr Named kKoraxDevices[] = {
    {0, "KORAX Interface FPGA"},
    {1, "KORAX Isolated FPGA"},
    {2, "Dravik Microprocessor"},
};

constexpr Named kOskelDevices[] = {
    {0, "Oskel DSP"},    {1, "Oskel FPGA 1"}, {2, "Oskel FPGA 2"},
    {3, "Oskel FPGA 3"}, {4, "Oskel FPGA 4"},
};

constexpr Named kTavrinDevices[] = {
    {0, "Tavrin DSP"},
    {1, "Tavrin Host FPGA"},
    {2, "Tavrin Rack FPGA"},
};

// The single entry has code 2 at position 0; indexing by code would run past the end.
constexpr Named kLumisDevices[] = {
    {2, "Pargo Microprocessor"},
};

constexpr Named kChips[] = {
    {0x0, "TI DSP TMS320C32"},       {0x1, "Motorola DSP 56301"},
    {0x2, "Cypress FX2LP"},          {0x10000, "Xilinx FPGA 3190A"},
    {0x10001, "Xilinx FPGA 3195A"},  {0x10002, "Xilinx FPGA 4005XL"},
    {0x10003, "Xilinx FPGA 4013XL"}, {0x10004, "Xilinx FPGA XCS30XL"},
};

constexpr Named kSpeeds[] = {
    {0x0, "40 MHz"},        {0x1, "80 MHz"},        {0x2, "100 MHz"},       {0x3, "48 MHz"},
    {0x10000, "XILINX -5"}, {0x10001, "XILINX -4"}, {0x10002, "XILINX -3"},
};

constexpr Named kMemories[] = {
    {0x0, "No memory required"},         {0x10000, "Memory: 128Kx32"},
    {0x10001, "Memory: 128Kx24"},        {0x20000, "Memory: 5V CMOS 256Kx16"},
    {0x20001, "Memory: 5V CMOS 1Mx16"},  {0x20002, "Memory: 3.3V TTL 1Mx16"},
    {0x30000, "Memory: 4Kx8 Internal"},  {0x30001, "Memory: 8Kx8 Internal"},
    {0x30002, "Memory: 16Kx8 Internal"}, {0x30003, "Memory: 32Kx8 Internal"},
};

constexpr Named kAlgorithms[] = {
    {0x0, "No special algorithm required"},
    {0x10000, "Standard algorithm speed"},
    {0x10001, "Fast algorithm speed"},
};

// The codes from 0x89000000 up exceed the int32 range and braces reject a narrowing constant,
// hence the casts. 0x89000000 is stored as -1996488704, so a search has to compare signed values.
constexpr Named kErrors[] = {
    {0x0, "Success"},
    {static_cast<std::int32_t>(0x89000000u), "Version error"},
    {static_cast<std::int32_t>(0x89010000u), "Product error"},
    {static_cast<std::int32_t>(0x89100000u), "Open file error"},
    {static_cast<std::int32_t>(0x89400000u), "Memory error"},
    {static_cast<std::int32_t>(0x89700000u), "Parameter error"},
    {static_cast<std::int32_t>(0x89b00000u), "Read file error"},
    {static_cast<std::int32_t>(0x89b10000u), "Seek file error"},
    {static_cast<std::int32_t>(0x89b20000u), "Checksum error"},
    {static_cast<std::int32_t>(0x89b30000u), "Chunk error"},
};

// The position is the product code and has to keep the order of kProductNames, with KORAX at 0 and
// Lumis at 3. Spans let tables of different lengths share one array.
constexpr std::span<const Named> kFunctionTables[] = {kKoraxFunctions, kOskelFunctions,
                                                      kTavrinFunctions, kLumisFunctions};
constexpr std::span<const Named> kDeviceTables[] = {kKoraxDevices, kOskelDevices, kTavrinDevices,
                                                    kLumisDevices};
// The position is the ID type minus 3: kChips at 0 serves type 3, kErrors at 4 serves type 7.
constexpr std::span<const Named> kPlainTables[] = {kChips, kSpeeds, kMemories, kAlgorithms,
                                                   kErrors};

}  // namespace

std::span<const Named> functionTable(std::uint32_t product) {
  // The product is the index as it stands, so it has to be below 4 on entry. The span stays valid
  // for the whole run, as it views static storage.
  return kFunctionTables[product];
}
std::span<const Named> deviceTable(std::uint32_t product) {
  return kDeviceTables[product];
}
std::span<const Named> plainTable(std::uint32_t idType) {
  // Types below 3 have no place here: the subtraction is unsigned, so 2 would give 4294967295 and
  // not a negative index.
  return kPlainTables[idType - 3];
}

}  // namespace korax::u2f
