// Auxiliary digital I/O on the wire: the auxiliary output's words or request by firmware, the ready
// light, and the Dravik's digital lines and user bit.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "acquisition_wire.h"
#include "korax.h"

namespace korax::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

struct AuxiliaryCase {
  const char* name;
  std::int32_t firmware;
  bool request;
};

class AuxiliaryOutput : public AcquisitionWire,
                        public ::testing::WithParamInterface<AuxiliaryCase> {};

TEST_P(AuxiliaryOutput, ShiftsSixteenBitsThenLatchesOrSendsRequest238) {
  const AuxiliaryCase& c = GetParam();
  openWatched(c.firmware);
  // Bit 16 of the value must not go out: both paths send only the low half of 0x10005, which is 5.
  ASSERT_EQ(KORAX_WriteAuxiliaryDigitalOutput(record(), 0x10005), KORAX_SUCCESS);
  if (c.request) {
    EXPECT_THAT(trace(), ElementsAre(vendor("out", 238, 5, kLeftIndex)));
    return;
  }
  // Bits go out lowest first, one word each: 0x8003 for a 1 and 0x8001 for a 0. So 5, binary 101,
  // gives the three words here, the resize adds 13 zero bits to make 16, and 0x8005 closes the
  // sequence.
  std::vector<std::uint16_t> words = {0x8003, 0x8001, 0x8003};
  words.resize(16, 0x8001);
  words.push_back(0x8005);
  // The status selects are kept in the list so that a ready wait between the words would show as
  // an extra 0x1002.
  EXPECT_THAT(commandWords(true), ElementsAreArray(words)) << "no ready wait";
  EXPECT_EQ(linesStartingWith("vendor in 210 "), 0);
}

INSTANTIATE_TEST_SUITE_P(Firmware, AuxiliaryOutput,
                         ::testing::Values(AuxiliaryCase{"Pci", kPciCard, false},
                                           AuxiliaryCase{"Dravik4_0", 0x40000, false},
                                           AuxiliaryCase{"Dravik6_0", 0x60000, false},
                                           AuxiliaryCase{"Dravik6_1", 0x60001, true},
                                           AuxiliaryCase{"Dravik7_0", 0x70000, true}),
                         caseName);

TEST_F(AcquisitionWire, TheAuxiliaryOutputOnThePciCardIsSeventeenSingleWrites) {
  openWatched(kPciCard);
  ASSERT_EQ(KORAX_WriteAuxiliaryDigitalOutput(record(), 0x0005), KORAX_SUCCESS);
  // Equal writes in a row are folded into one line with a count, so 3 + 13 + 1 writes make the 17.
  // No select line appears because port 0 is already the selected one.
  EXPECT_THAT(trace(), ElementsAre("write 0: 8003", "write 0: 8001", "write 0: 8003",
                                   "write 0: 8001 x 13", "write 0: 8005"));
}

TEST_F(AcquisitionWire, TheAuxiliaryOutputStopsAtTheFirstFailedWord) {
  openOn(kPciCard);
  // Two driver calls succeed and the third fails; commandWords leaves out the failed one, so two
  // words remain of the 17.
  watch(2);
  EXPECT_EQ(KORAX_WriteAuxiliaryDigitalOutput(record(), 0xFFFF), KORAX_ERROR_DRIVER_WRITE);
  EXPECT_THAT(commandWords(), ElementsAre(0x8003, 0x8003));
  openOn(0x60001);
  watch(0);
  EXPECT_EQ(KORAX_WriteAuxiliaryDigitalOutput(record(), 1), KORAX_ERROR_DRAVIK_COMMUNICATION);
}

// The two modes are put in the record before the call, as the word that sets the light carries
// them too.
struct LightCase {
  const char* name;
  std::int32_t light;
  std::int32_t inputModeConfig;
  std::int32_t samplingMode;
  std::int32_t stored;
  std::uint16_t word;
};

class ReadyLight : public AcquisitionWire, public ::testing::WithParamInterface<LightCase> {};

TEST_P(ReadyLight, StoresBit0AndWritesTheConfigurationWord) {
  const LightCase& c = GetParam();
  openWatched(kPciCard);
  record()->inputModeConfig = c.inputModeConfig;
  record()->samplingMode = c.samplingMode;
  ASSERT_EQ(KORAX_SetReadyLight(record(), c.light), KORAX_SUCCESS);
  EXPECT_EQ(record()->readyLight, c.stored);
  EXPECT_THAT(commandWords(true), ElementsAre(0x1002, c.word));
}

// The light is bit 0 of the word, so 3 counts as on and 2 as off. In the last case the two modes
// together add 0x000A: 0x2011 becomes 0x201B.
INSTANTIATE_TEST_SUITE_P(Lights, ReadyLight,
                         ::testing::Values(LightCase{"On", 1, 0, 0, 1, 0x2011},
                                           LightCase{"Bit0Of3", 3, 0, 0, 1, 0x2011},
                                           LightCase{"Off", 0, 0, 0, 0, 0x2010},
                                           LightCase{"Bit0Of2", 2, 0, 0, 0, 0x2010},
                                           LightCase{"WithModes", 1, 1, -1, 1, 0x201B}),
                         caseName);

TEST_F(AcquisitionWire, TheReadyLightIsStoredAlsoWhenItsWordFails) {
  neverReady();
  openOn(kPciCard);
  EXPECT_EQ(KORAX_SetReadyLight(record(), 1), KORAX_ERROR_READY_TIMEOUT);
  // The record keeps the new light although the ready wait timed out, so record and device may
  // differ after an error.
  EXPECT_EQ(record()->readyLight, 1);
}

// ---- The Dravik's digital lines and user bit ----

TEST_F(AcquisitionWire, TheDravikOperationsOnThePciCardGive31WithoutDeviceAccess) {
  openWatched(kPciCard);
  std::int32_t value = -1;
  EXPECT_EQ(KORAX_SetUSBDigitalOutput(record(), 1), KORAX_ERROR_NOT_IMPLEMENTED);
  EXPECT_EQ(KORAX_GetUSBDigitalInput(record(), &value), KORAX_ERROR_NOT_IMPLEMENTED);
  EXPECT_EQ(KORAX_SetUSBUserBit(record(), 1), KORAX_ERROR_NOT_IMPLEMENTED);
  // Still -1: a refused read does not touch the caller's variable.
  EXPECT_EQ(value, -1);
  EXPECT_THAT(trace(), IsEmpty());
}

TEST_F(AcquisitionWire, TheDigitalOutputIsRequest219WithTheLow16Bits) {
  openWatched(0x20000);
  // 0x1ABCD loses bit 16 and goes out as the request's value; the index is whatever the block
  // held, as this request does not set it.
  ASSERT_EQ(KORAX_SetUSBDigitalOutput(record(), 0x1ABCD), KORAX_SUCCESS);
  EXPECT_THAT(trace(), ElementsAre(vendor("out", 219, 0xABCD, kLeftIndex)));
  watch(0);
  EXPECT_EQ(KORAX_SetUSBDigitalOutput(record(), 1), KORAX_ERROR_DRAVIK_COMMUNICATION);
}

TEST_F(AcquisitionWire, TheDigitalInputIsRequest218ReadLittleEndian) {
  openWatched(0x70000);
  answerRequest(218, {0x34, 0x12});
  std::int32_t value = -1;
  ASSERT_EQ(KORAX_GetUSBDigitalInput(record(), &value), KORAX_SUCCESS);
  EXPECT_EQ(value, 0x1234);
  // A null result pointer is accepted and the request still goes out, which is why the trace
  // counts two.
  ASSERT_EQ(KORAX_GetUSBDigitalInput(record(), nullptr), KORAX_SUCCESS);
  EXPECT_THAT(trace(), ElementsAre(vendor("in", 218, kLeftValue, kLeftIndex, 2) + " x 2"));
  watch(0);
  value = -1;
  EXPECT_EQ(KORAX_GetUSBDigitalInput(record(), &value), KORAX_ERROR_DRAVIK_COMMUNICATION);
  EXPECT_EQ(value, -1);
}

struct UserBitCase {
  const char* name;
  std::int32_t firmware;
  std::string line;
};

class UserBit : public AcquisitionWire, public ::testing::WithParamInterface<UserBitCase> {};

TEST_P(UserBit, IsABulkMessageFrom2_6To3_0AndRequest220Otherwise) {
  const UserBitCase& c = GetParam();
  openWatched(c.firmware);
  // 0x1FF tells the paths apart: the message has one byte for the value and sends 0xFF, while
  // request 220 carries all of it.
  ASSERT_EQ(KORAX_SetUSBUserBit(record(), 0x1FF), KORAX_SUCCESS);
  EXPECT_THAT(trace(), ElementsAre(c.line));
}

// The message's two bytes 220, 0xFF show as the little-endian word 0xffdc.
INSTANTIATE_TEST_SUITE_P(
    Firmware, UserBit,
    ::testing::Values(UserBitCase{"Dravik2_5", 0x20005, vendor("out", 220, 0x1FF, 0xA5A5)},
                      UserBitCase{"Dravik2_6", 0x20006, "bulk-write pipe 4: 2 bytes [ffdc]"},
                      UserBitCase{"Dravik3_0", 0x30000, "bulk-write pipe 4: 2 bytes [ffdc]"},
                      UserBitCase{"Dravik3_1", 0x30001, vendor("out", 220, 0x1FF, 0xA5A5)}),
    caseName);

TEST_F(AcquisitionWire, AFailedUserBitMessageGives27AndAFailedRequest35) {
  // The same call gives a different error by firmware, since one path is a bulk write and the
  // other a vendor request.
  openOn(0x20006);
  watch(0);
  EXPECT_EQ(KORAX_SetUSBUserBit(record(), 1), KORAX_ERROR_DRIVER_WRITE);
  openOn(0x30001);
  watch(0);
  EXPECT_EQ(KORAX_SetUSBUserBit(record(), 1), KORAX_ERROR_DRAVIK_COMMUNICATION);
}

}  // namespace
}  // namespace korax::testing
