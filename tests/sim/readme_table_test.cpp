// sim/README.md's table of the requests each Dravik firmware version answers is the table the
// virtual device and the library work from: the two say the same.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>

#include "protocol/usb_requests.h"

namespace korax {
namespace {

struct ReadmeTable {
  std::map<int, std::int32_t> firstVersions;  // request code: the version of its row
  std::string userBitRange;                   // "(not FIRST-LAST)" of request 220
};

// The rows between "| from version | requests |" and the first line that is not a row: each
// comma-separated entry of the requests column begins with the request code.
ReadmeTable readTable(const std::string& path) {
  std::ifstream file(path);
  std::string line;
  while (std::getline(file, line) && line.rfind("| from version | requests |", 0) != 0) {
  }
  std::getline(file, line);  // the separator row
  ReadmeTable table;
  const std::regex row(R"(\| (\S+) \| (.*) \|)");
  std::smatch cells;
  while (std::getline(file, line) && std::regex_match(line, cells, row)) {
    const std::string from = cells[1];
    const std::int32_t version = from == "any" ? 0 : std::stoi(from, nullptr, 16);
    std::stringstream entries(cells[2].str());
    for (std::string entry; std::getline(entries, entry, ',');) {
      const int code = std::stoi(entry);
      EXPECT_TRUE(table.firstVersions.emplace(code, version).second) << "twice: " << code;
      if (const auto at = entry.find("(not "); at != std::string::npos)
        table.userBitRange = entry.substr(at);
    }
  }
  return table;
}

TEST(SimReadme, RequestTableMatchesTheFirmwareTable) {
  const ReadmeTable table = readTable(KORAX_SIM_README);
  ASSERT_EQ(table.firstVersions.size(), kRequestForms.size());
  for (const RequestForm& form : kRequestForms) {
    const auto row = table.firstVersions.find(form.code);
    ASSERT_NE(row, table.firstVersions.end()) << "not in the README: " << int{form.code};
    EXPECT_EQ(row->second, form.firstVersion) << "request " << int{form.code};
  }
  char range[40];
  std::snprintf(range, sizeof range, "(not 0x%X-0x%X)", kFirmwareUserBitMessageFirst,
                kFirmwareUserBitMessageLast);
  EXPECT_EQ(table.userBitRange, range);
}

}  // namespace
}  // namespace korax
