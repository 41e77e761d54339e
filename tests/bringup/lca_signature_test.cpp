// The LCA signature's read-back on the wire: the status word by registers, or by request 235 on
// the Dravik from firmware 5.0.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "bringup/logic_download.h"
#include "transport/register_transport.h"
#include "wire_fixture.h"

namespace korax::testing {
namespace {

using ::testing::ElementsAreArray;

// One transport and the exact driver steps expected on it.
struct SignatureCase {
  const char* name;
  std::int32_t firmware;  // 0: the PCI card
  std::vector<std::string> trace;
};

// The status word 0x0BB0: ready bit, signature 59, position bits 0; none but bits 4-10 count.
class SignatureTest : public WireFixture, public ::testing::WithParamInterface<SignatureCase> {
 protected:
  // Feeds both sources of the word, so one test body serves every transport. The request's answer
  // is low byte first: 0x0BB0 becomes B0, 0B.
  void statusWordIs(std::uint16_t word) {
    driver().readWord = word;
    answerRequest(235, {static_cast<std::uint8_t>(word), static_cast<std::uint8_t>(word >> 8)});
  }
};

TEST_P(SignatureTest, ReadsTheStatusWordInTheFormOfTheFirmware) {
  const SignatureCase& c = GetParam();
  openOn(c.firmware);
  // Recognizable leftovers: where 9 or 99 appears in a trace, the read did not set that field.
  // Request 208 replaces the value with 2 and keeps the index; request 235 keeps both.
  setVendorIndex(record(), 9);
  setVendorValue(record(), 99);
  watch();
  statusWordIs(0x0BB0);
  // Seven bits give 0 to 127, so -1 can only mean that nothing was stored.
  int32_t signature = -1;
  EXPECT_EQ(readLcaSignature(record(), &signature), KORAX_SUCCESS);
  // 0x0BB0 >> 4 is 0xBB, and its low seven bits are 0x3B, which is 59.
  EXPECT_EQ(signature, 59);
  EXPECT_THAT(trace(), ElementsAreArray(c.trace));
}

// 0x4FFFF and 0x50000 are neighbours on either side of the change to request 235.
INSTANTIATE_TEST_SUITE_P(
    Transports, SignatureTest,
    ::testing::Values(
        SignatureCase{"Pci", 0, {"write 0: 1002", "select 4", "read 4: 1 word"}},
        // Below 5.0 the Dravik carries the register words: a one-word read is announced by 208.
        SignatureCase{"Dravik2_0",
                      0x20000,
                      {"bulk-write pipe 2: 2 bytes [1002]", "vendor out 208 value=2 index=9",
                       "bulk-read pipe 0: 2 bytes"}},
        SignatureCase{"Dravik4_FFFF",
                      0x4FFFF,
                      {"bulk-write pipe 2: 2 bytes [1002]", "vendor out 208 value=2 index=9",
                       "bulk-read pipe 0: 2 bytes"}},
        // From 5.0 one request, which sets neither value nor index.
        SignatureCase{"Dravik5_0", 0x50000, {"vendor in 235 value=99 index=9 length=2"}},
        SignatureCase{"Dravik7_0", 0x70000, {"vendor in 235 value=99 index=9 length=2"}}),
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(WireFixture, TheSignatureIsBitsFourToTenOfTheStatusWord) {
  openPci();
  // 0x0BCF has bits 0-3 and 11 set around the field, and still gives 0x3C = 60. 0x800F has bits
  // only outside it and gives 0, while 0x07F0 is exactly the full field.
  const std::pair<std::uint16_t, int32_t> cases[] = {{0x03C0, 60},  {0x0BB0, 59}, {0x0BCF, 60},
                                                     {0xFFFF, 127}, {0x800F, 0},  {0x07F0, 127}};
  for (const auto& [word, expected] : cases) {
    driver().readWord = word;
    // Reset for each word, so a result from the previous round cannot pass for this one.
    int32_t signature = -1;
    EXPECT_EQ(readLcaSignature(record(), &signature), KORAX_SUCCESS);
    EXPECT_EQ(signature, expected) << std::hex << word;
  }
}

// failAt counts driver steps from 0, in the order of the traces above: on the PCI card 0 is the
// write and 2 the read.
struct SignatureFailureCase {
  std::int32_t firmware;  // 0: the PCI card
  int failAt;
  int32_t status;
};

class SignatureFailureTest : public WireFixture,
                             public ::testing::WithParamInterface<SignatureFailureCase> {};

TEST_P(SignatureFailureTest, ReportsTheFailureAndLeavesTheSignature) {
  const SignatureFailureCase& c = GetParam();
  openOn(c.firmware);
  // Armed after the open, so that the open succeeds and the count begins with the signature's own
  // steps.
  watch(c.failAt);
  int32_t signature = -1;
  EXPECT_EQ(readLcaSignature(record(), &signature), c.status);
  EXPECT_EQ(signature, -1);
}

// The status depends on the path. The register read on a Dravik at 4.0 fails with the same driver
// read error as the PCI card, while the single request from 5.0 on gives the Dravik communication
// error.
INSTANTIATE_TEST_SUITE_P(
    Steps, SignatureFailureTest,
    ::testing::Values(SignatureFailureCase{0, 0, KORAX_ERROR_DRIVER_WRITE},
                      SignatureFailureCase{0, 2, KORAX_ERROR_DRIVER_READ},
                      SignatureFailureCase{0x40000, 2, KORAX_ERROR_DRIVER_READ},
                      SignatureFailureCase{0x50000, 0, KORAX_ERROR_DRAVIK_COMMUNICATION}));

}  // namespace
}  // namespace korax::testing
