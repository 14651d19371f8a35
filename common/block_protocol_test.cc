// The library's side of the line, byte for byte, against a scripted peer on a
// pseudo-terminal. The peer's answers are queued before the call, so every call
// finds what it waits for; what the PC sent is then compared with bytes written
// out by hand.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "line_settings.h"
#include "linkcommon.h"
#include "messages.h"
#include "support/scripted_peer.h"
#include "test_hooks.h"

namespace {

using testsupport::Block;
using testsupport::Hex;
using testsupport::ScriptedPeer;
using testing::ExitedWithCode;
using testing::StrEq;

class LinkTest : public testing::Test {
 protected:
  void SetUp() override {
    ResetToolState();
    ASSERT_TRUE(peer.ok());
    snprintf(state.devicePath, sizeof state.devicePath, "%s", peer.SlavePath().c_str());
    setenv("MU_TIMEOUT_MS", "300", 1);
    LinkOpen(8, 1, 2, 0, 1);
  }
  void TearDown() override { LinkClose(); }

  ScriptedPeer peer;
};

TEST_F(LinkTest, CommandsGoOutAsOneBlockThenEotThenEnq) {
  struct Case {
    const char* text;
    const char* wire;
  } cases[] = {
      {"CFD", "01 01 FE 03 00 43 46 44 CD 00  04  05"},
      {"CLE", "01 01 FE 03 00 43 4C 45 D4 00  04  05"},
  };
  for (const Case& c : cases) {
    peer.Send(Hex("06 06"));
    LinkSendCommand(c.text);
    EXPECT_TRUE(peer.Expect(Hex(c.wire), 2000)) << peer.Report();
  }
}

TEST_F(LinkTest, RequestCarriesItsNul) {
  peer.Send(Hex("06 06"));
  LinkSendRequest("RFDS1:A.TXT");
  EXPECT_TRUE(peer.Expect(Hex("01 01 FE 0C 00 52 46 44 53 31 3A 41 2E 54 58 54 00 09 03 04 05"),
                          2000))
      << peer.Report();
}

TEST_F(LinkTest, EmptyBlocksAndTheComplementAtBothEnds) {
  peer.Send(Hex("06 06"));
  EXPECT_EQ(LinkSendBlock(nullptr, 0, 255), ACK);
  EXPECT_EQ(LinkSendBlock(nullptr, 0, 0), ACK);
  EXPECT_TRUE(peer.Expect(Hex("01 FF 00 00 00 00 00  01 00 FF 00 00 00 00"), 2000)) << peer.Report();
}

TEST_F(LinkTest, AnyAnswerButAckResendsTheIdenticalBlock) {
  // NAK, CAN and a stray byte to the block; stray bytes before the ACK of EOT are dropped.
  peer.Send(Hex("15 18 3F 06  3F 15 06"));
  LinkSendCommand("CLE");
  const char* block = "01 01 FE 03 00 43 4C 45 D4 00 ";
  EXPECT_TRUE(peer.Expect(Hex(std::string(block) + block + block + block + "04 05"), 2000))
      << peer.Report();
  EXPECT_TRUE(peer.ExpectNothing(100)) << "the EOT is not sent again";
}

TEST_F(LinkTest, FifteenRefusalsAreResentTheSixteenthEndsTheRun) {
  peer.Send(std::string(15, '\x15') + "\x06\x06");
  LinkSendCommand("CLE");
  std::string block = Hex("01 01 FE 03 00 43 4C 45 D4 00");
  std::string sixteen;
  for (int i = 0; i < 16; ++i) sixteen += block;
  EXPECT_TRUE(peer.Expect(sixteen + Hex("04 05"), 2000)) << peer.Report();

  peer.Send(std::string(16, '\x15'));
  EXPECT_EXIT(LinkSendCommand("CLE"), ExitedWithCode(1), StrEq(kMsgRefused));
  EXPECT_TRUE(peer.Expect(sixteen, 2000)) << "no 17th copy\n" << peer.Report();
}

TEST_F(LinkTest, ReplySkipsCanKeepsTheLastCodeAndHandsOverThePayload) {
  // SOH, EOT and CAN inside a block are payload: the length counts them.
  peer.Send("\x18" + Block(1, "DOK" + Hex("01 04 18 41")) + "\x18\x18" + Block(2, "DNG") +
            "\x18" + Hex("04 00"));
  ReplyCode code = {'-', '-', '-'};
  EXPECT_EQ(LinkReceiveReply(code), 0x00) << "the closing byte is returned";
  EXPECT_EQ(std::string(code, 3), "DNG");
  EXPECT_EQ(sunkBytes, Hex("01 04 18 41"));
  EXPECT_TRUE(peer.Expect(Hex("06 06 06"), 2000)) << peer.Report();
}

TEST_F(LinkTest, ReplyOfOnlyEotLeavesTheCode) {
  peer.Send(Hex("04 7E"));
  ReplyCode code = {'x', 'y', 'z'};
  EXPECT_EQ(LinkReceiveReply(code), 0x7E);
  EXPECT_EQ(std::string(code, 3), "xyz");
  EXPECT_EQ(sunkBytes, "");
  EXPECT_TRUE(peer.Expect(Hex("06"), 2000)) << peer.Report();
}

TEST_F(LinkTest, AByteThatStartsNothingEndsTheReplyUnanswered) {
  peer.Send(Block(1, "DOK") + "Z");
  ReplyCode code = {'-', '-', '-'};
  EXPECT_EQ(LinkReceiveReply(code), 'Z');
  EXPECT_TRUE(IsAccepted(code));
  EXPECT_TRUE(peer.Expect(Hex("06"), 2000)) << peer.Report();
  EXPECT_TRUE(peer.ExpectNothing(100));
}

TEST_F(LinkTest, ReplyBlocksOfThreeAndOfTwoHundredFiftyBytes) {
  std::string payload(247, '\0');
  for (int i = 0; i < 247; ++i) payload[i] = static_cast<char>(i + 5);
  peer.Send(Block(1, "DOK") + Block(2, "DOK" + payload) + Hex("04 00"));
  ReplyCode code;
  LinkReceiveReply(code);
  EXPECT_EQ(sunkBytes, payload);
}

TEST_F(LinkTest, ABlockShorterThanItsCodeEndsTheRun) {
  peer.Send(Hex("01 01 FE 02 00 44 4F 93 00"));
  ReplyCode code;
  EXPECT_EXIT(LinkReceiveReply(code), ExitedWithCode(1), testing::HasSubstr("(\x92\xb7\x82\xb3 2)"));
}

TEST_F(LinkTest, ADamagedBlockIsTakenAndReportedOnceTheReplyHasEnded) {
  std::string damaged = Block(1, "DOKabc");
  damaged[damaged.size() - 2] ^= 0x01;
  peer.Send(damaged + Block(2, "DOKdef") + Hex("04 00"));
  ReplyCode code;
  EXPECT_EXIT(LinkReceiveReply(code), ExitedWithCode(1), StrEq(kMsgDamagedReply));
  EXPECT_TRUE(peer.Expect(Hex("06 06 06"), 2000)) << "both blocks and the EOT were acknowledged\n"
                                                  << peer.Report();
}

TEST_F(LinkTest, SilenceEndsTheRunAfterTheTimeOut) {
  EXPECT_EXIT(LinkGetByte(), ExitedWithCode(1), StrEq(kMsgNoAnswer));
}

TEST_F(LinkTest, ALineThatGoesAwayEndsTheRunAtOnce) {
  peer.Send("A");
  EXPECT_EQ(LinkGetByte(), 'A');
  peer.Hangup();
  EXPECT_EXIT(LinkGetByte(), ExitedWithCode(1), StrEq(kMsgLineGone));
}

TEST_F(LinkTest, EveryByteValuePassesInOrder) {
  std::string all;
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
  peer.Send(all + all);
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < 256; ++i) ASSERT_EQ(LinkGetByte(), i);
  }
  for (int i = 0; i < 256; ++i) LinkPutByte(static_cast<uint8_t>(i));
  EXPECT_TRUE(peer.Expect(all, 2000)) << peer.Report();
}

TEST_F(LinkTest, OpenSetsSpeedInRawEightNoneOneAndCloseRestoresTheOldSettings) {
  struct Case {
    int16_t code;
    unsigned bps;
    int32_t codeAfter;
  } cases[] = {{8, 19200, 8}, {7, 9600, 7}, {10, 9600, 7}, {-1, 9600, 7},
               {0, 75, 0},    {1, 150, 1},  {9, 38400, 9}, {2, 300, 2}};
  LinkClose();
  EXPECT_TRUE(peer.LineSettings().icanon) << "the pty starts cooked";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    LinkOpen(c.code, 1, 2, 0, 1);
    testsupport::SerialSettings s = peer.LineSettings();
    EXPECT_EQ(CurrentSpeedCode(), c.codeAfter);
    EXPECT_EQ(s.input_speed, c.bps);
    EXPECT_EQ(s.output_speed, c.bps);
    EXPECT_EQ(s.data_bits, 8);
    EXPECT_EQ(s.parity, testsupport::Parity::kNone);
    EXPECT_FALSE(s.two_stop_bits);
    EXPECT_TRUE(s.clocal && s.cread);
    EXPECT_FALSE(s.icanon || s.echo || s.isig || s.iexten || s.opost || s.ixon || s.ixoff ||
                 s.icrnl || s.inlcr || s.igncr || s.istrip)
        << s.ToString();
    LinkClose();
    s = peer.LineSettings();
    EXPECT_TRUE(s.icanon && s.echo) << "closing puts the old settings back: " << s.ToString();
  }
  LinkOpen(8, 1, 2, 0, 1);
}

// A pseudo-terminal keeps 8 bits and no parity whatever it is asked, so the other
// framings are checked where they are worked out.
TEST(LineSettingsFor, DataBitsParityAndStopBitsChoices) {
  struct Case {
    int16_t dataBits, parity, stopBits;
    int bits;
    char parityAfter;
    int stops;
  } cases[] = {{1, 2, 0, 8, 'N', 1}, {0, 2, 0, 7, 'N', 1}, {1, 1, 0, 8, 'O', 1},
               {1, 0, 0, 8, 'E', 1}, {1, 2, 2, 8, 'N', 2}, {1, 5, 0x100, 8, 'N', 1}};
  for (const Case& c : cases) {
    int32_t code = 8;
    LineSettings s = LineSettingsFor(&code, c.dataBits, c.parity, c.stopBits);
    EXPECT_EQ(s.dataBits, c.bits);
    EXPECT_EQ(s.parity, c.parityAfter);
    EXPECT_EQ(s.stopBits, c.stops);
  }
}

TEST(PortDeviceName, PortNumbersNameTheLinuxSerialDevices) {
  char name[32];
  PortDeviceName(1, name, sizeof name);
  EXPECT_STREQ(name, "/dev/ttyS0");
  PortDeviceName(3, name, sizeof name);
  EXPECT_STREQ(name, "/dev/ttyS2");
  PortDeviceName(9, name, sizeof name);
  EXPECT_STREQ(name, "/dev/ttyS8");
}

}  // namespace
