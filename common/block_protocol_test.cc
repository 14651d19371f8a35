// The library's side of the line, byte for byte, against a scripted peer on a
// pseudo-terminal. The peer's answers are queued before the call, so every call
// finds what it waits for; what the PC sent is then compared with bytes written
// out by hand.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "line_settings.h"
#include "linkcommon.h"
#include "platform.h"
#include "support/scripted_peer.h"
#include "test_hooks.h"

namespace {

using testing::ExitedWithCode;
using testing::StrEq;
using testsupport::Block;
using testsupport::Hex;
using testsupport::ScriptedPeer;

// "\n ZAURUS がブロックを受け付けません (16回)\n"
const std::string kRefused = Hex(
    "0a 20 5a 41 55 52 55 53 20 82 aa 83 75 83 8d 83 62 83 4e 82 f0 8e f3 82 af 95 74 82 af"
    "82 dc 82 b9 82 f1 20 28 31 36 89 f1 29 0a");
// "\n ZAURUS からの受信データが壊れています (チェックサム不一致)\n"
const std::string kDamagedReply = Hex(
    "0a 20 5a 41 55 52 55 53 20 82 a9 82 e7 82 cc 8e f3 90 4d 83 66 81 5b 83 5e 82 aa"
    "89 f3 82 ea 82 c4 82 a2 82 dc 82 b7 20 28 83 60 83 46 83 62 83 4e 83 54 83 80"
    "95 73 88 ea 92 76 29 0a");
// "\n 通信ポートとの接続が切れました\n"
const std::string kLineGone = Hex(
    "0a 20 92 ca 90 4d 83 7c 81 5b 83 67 82 c6 82 cc 90 da 91 b1 82 aa 90 d8 82 ea 82 dc"
    "82 b5 82 bd 0a");

class LinkTest : public testing::Test {
 protected:
  void SetUp() override {
    ResetToolState();
    ASSERT_TRUE(peer.ok());
    (void)snprintf(state.devicePath, sizeof state.devicePath, "%s", peer.SlavePath().c_str());
    setenv("MU_TIMEOUT_MS", "300", 1);
    LinkOpen(8, 1, 2, 0, 1);
  }
  void TearDown() override { LinkClose(); }

  // The message of the time-out, for this line at 19,200 bps: "\n ZAURUS から応答がありません:
  // Port ｢" port "｣, 19200bps\n ケーブル、ZAURUS がパソコンリンクになっているか、通信速度 (-s)
  // を確かめてください (タイムアウト)\n".
  std::string NoAnswer() {
    return Hex("0a 20 5a 41 55 52 55 53 20 82 a9 82 e7 89 9e 93 9a 82 aa 82 a0 82 e8 82 dc 82 b9 82 f1 3a 20 "
               "50 6f"
               "72 74 20 a2") +
           peer.SlavePath() + "\xa3, 19200bps" +
           Hex("0a 20 83 50 81 5b 83 75 83 8b 81 41 5a 41 55 52 55 53 20 82 aa 83 70 83 5c 83 52 83 93 83 8a "
               "83 93 83"
               "4e 82 c9 82 c8 82 c1 82 c4 82 a2 82 e9 82 a9 81 41 92 ca 90 4d 91 ac 93 78 20 28 2d 73 29 20 "
               "82 f0 8a"
               "6d 82 a9 82 df 82 c4 82 ad 82 be 82 b3 82 a2 20 28 83 5e 83 43 83 80 83 41 83 45 83 67 29 "
               "0a");
  }

  ScriptedPeer peer;
};

// True once a byte waits to be read (the peer answered), within ms.
bool WaitForInput(int ms) {
  long long deadline = PlatformNowUs() + ms * 1000LL;
  while (LinkInputCount() == 0) {
    if (PlatformNowUs() >= deadline) return false;
    PlatformWaitInput(state.portHandle, 1000);
  }
  return true;
}

// The peer's side of a call, run beside it in a process of its own: bytes waiting
// before the PC sends a block, an EOT or an ENQ are dropped, so the answers must
// come after. (A process, not a thread, so that a death test can fork beside it.)
class PeerScript {
 public:
  PeerScript(ScriptedPeer& peer, const std::function<void(ScriptedPeer&)>& script) {
    pid_ = fork();
    if (pid_ == 0) {
      script(peer);
      if (!peer.Failures().empty()) (void)fprintf(stderr, "%s", peer.Report().c_str());
      _exit(peer.Failures().empty() ? 0 : 1);
    }
  }
  ~PeerScript() { Finish(); }
  // True when every step of the script went as written.
  bool Finish() {
    if (pid_ > 0) {
      int status = 0;
      waitpid(pid_, &status, 0);  // the script's own waits are bounded
      ok_ = WIFEXITED(status) && WEXITSTATUS(status) == 0;
      pid_ = -1;
    }
    return ok_;
  }

 private:
  pid_t pid_ = -1;
  bool ok_ = false;
};

const char kCleBlock[] = "01 01 FE 03 00 43 4C 45 D4 00";

TEST_F(LinkTest, CommandsGoOutAsOneBlockThenEotThenEnq) {
  struct Case {
    const char* text;
    const char* block;
  } cases[] = {
      {"CFD", "01 01 FE 03 00 43 46 44 CD 00"},
      {"CLE", kCleBlock},
  };
  for (const Case& c : cases) {
    PeerScript answers(peer, [&](ScriptedPeer& p) { p.AcceptMessage({Hex(c.block)}, 2000); });
    LinkSendCommand(c.text);
    EXPECT_TRUE(answers.Finish()) << "the peer's script went astray (its report is above)";
  }
}

TEST_F(LinkTest, RequestCarriesItsNul) {
  PeerScript answers(peer, [](ScriptedPeer& p) {
    p.AcceptMessage({Hex("01 01 FE 0C 00 52 46 44 53 31 3A 41 2E 54 58 54 00 09 03")}, 2000);
  });
  LinkSendRequest("RFDS1:A.TXT");
  EXPECT_TRUE(answers.Finish()) << "the peer's script went astray (its report is above)";
}

TEST_F(LinkTest, EmptyBlocksAndTheComplementAtBothEnds) {
  PeerScript answers(peer, [](ScriptedPeer& p) {
    if (p.Expect(Hex("01 FF 00 00 00 00 00"), 2000)) p.Send(Hex("06"));
    if (p.Expect(Hex("01 00 FF 00 00 00 00"), 2000)) p.Send(Hex("06"));
  });
  LinkSendBlock(nullptr, 0, 255);
  LinkSendBlock(nullptr, 0, 0);
  EXPECT_TRUE(answers.Finish()) << "the peer's script went astray (its report is above)";
}

TEST_F(LinkTest, AnyAnswerButAckResendsTheIdenticalBlock) {
  // NAK, CAN and a stray byte to the block; stray bytes before the ACK of EOT are dropped.
  PeerScript answers(peer, [](ScriptedPeer& p) {
    for (const char* answer : {"15", "18", "3F", "06"}) {
      if (p.Expect(Hex(kCleBlock), 2000)) p.Send(Hex(answer));
    }
    if (p.Expect(Hex("04"), 2000)) p.Send(Hex("3F 15 06"));
    p.Expect(Hex("05"), 2000);
    p.ExpectNothing(100);  // the EOT is not sent again
  });
  LinkSendCommand("CLE");
  EXPECT_TRUE(answers.Finish()) << "the peer's script went astray (its report is above)";
}

TEST_F(LinkTest, BytesWaitingBeforeABlockEotOrEnqGoesOutCannotAnswerIt) {
  // A doubled ACK and a stray byte after an ACK: each is dropped before the PC sends
  // again, so every later answer still answers its own block.
  PeerScript answers(peer, [](ScriptedPeer& p) {
    if (p.Expect(Hex("01 01 FE 01 00 41 41 00"), 2000)) p.Send(Hex("06 06"));
    if (p.Expect(Hex("01 02 FD 01 00 42 42 00"), 2000)) p.Send(Hex("06 15"));
    if (p.Expect(Hex("01 03 FC 01 00 43 43 00"), 2000)) p.Send(Hex("15"));
    if (p.Expect(Hex("01 03 FC 01 00 43 43 00"), 2000)) p.Send(Hex("06 3F"));
    if (p.Expect(Hex("04"), 2000)) p.Send(Hex("06 06"));
    p.Expect(Hex("05"), 2000);
  });
  for (uint8_t n = 1; n <= 3; ++n) {
    uint8_t letter = static_cast<uint8_t>('A' + n - 1);
    // The peer's bytes after each ACK must be waiting before the next block goes out.
    LinkSendBlock(&letter, 1, n);  // returns once the block has its ACK
    EXPECT_TRUE(WaitForInput(2000)) << "block " << int(n);
  }
  LinkEndMessage();
  EXPECT_TRUE(answers.Finish()) << "the peer's script went astray (its report is above)";
}

TEST_F(LinkTest, FifteenRefusalsAreResentTheSixteenthEndsTheRun) {
  auto refuse = [](int times, const char* then) {
    return [times, then](ScriptedPeer& p) {
      for (int i = 0; i < times; ++i) {
        if (!p.Expect(Hex(kCleBlock), 2000)) return;
        p.Send(Hex(i + 1 < times ? "15" : then));
      }
      if (then[0] == '0') p.AcceptMessage({}, 2000);
      p.ExpectNothing(100);  // no 17th copy
    };
  };
  {
    PeerScript answers(peer, refuse(16, "06"));
    LinkSendCommand("CLE");
    EXPECT_TRUE(answers.Finish()) << "the peer's script went astray (its report is above)";
  }
  PeerScript answers(peer, refuse(16, "15"));
  EXPECT_EXIT(LinkSendCommand("CLE"), ExitedWithCode(1), StrEq(kRefused));
  EXPECT_TRUE(answers.Finish()) << "the peer's script went astray (its report is above)";
}

TEST_F(LinkTest, ReplySkipsCanKeepsTheLastCodeAndHandsOverThePayload) {
  // SOH, EOT and CAN inside a block are payload: the length counts them.
  peer.Send("\x18" + Block(1, "DOK" + Hex("01 04 18 41")) + "\x18\x18" + Block(2, "DNG") + "\x18" +
            Hex("04 00"));
  ReplyCode code = {'-', '-', '-'};
  EXPECT_EQ(LinkReceiveReply(code), 0x00) << "the closing byte is returned";
  EXPECT_EQ(std::string(code, 3), "DNG");
  EXPECT_EQ(sunkBytes, Hex("01 04 18 41"));
  EXPECT_TRUE(peer.Expect(Hex("06 06 06"), 2000)) << peer.Report();
}

TEST_F(LinkTest, ReplyOfOnlyEotCarriesNoAcceptance) {
  peer.Send(Hex("04 7E"));
  ReplyCode code = {'D', 'O', 'K'};  // left by an earlier reply
  EXPECT_EQ(LinkReceiveReply(code), 0x7E);
  EXPECT_EQ(std::string(code, 3), "---");
  EXPECT_EQ(sunkBytes, "");
  EXPECT_TRUE(peer.Expect(Hex("06"), 2000)) << peer.Report();
}

TEST_F(LinkTest, BytesThatStartNothingAreSkippedAndOnlyEotEndsTheReply) {
  // A stray ACK and noise between blocks and before the EOT.
  peer.Send(Block(1, "DOKab") + "Z\x06" + Block(2, "DNGcd") + "?" + Hex("04 7E"));
  ReplyCode code = {'-', '-', '-'};
  EXPECT_EQ(LinkReceiveReply(code), 0x7E);
  EXPECT_EQ(std::string(code, 3), "DNG");
  EXPECT_EQ(sunkBytes, "abcd");
  EXPECT_TRUE(peer.Expect(Hex("06 06 06"), 2000)) << peer.Report();
  EXPECT_TRUE(peer.ExpectNothing(100));
}

// A reply the library reads for itself goes to the sink given, none of it to the
// program's ReplySink; the next reply goes there again.
std::string ownSink;
TEST_F(LinkTest, AReplyReadWithASinkOfItsOwnNeverReachesReplySink) {
  ownSink.clear();
  peer.Send(Block(1, "DOKab") + Block(2, "DOKc") + Hex("04 00") + Block(1, "DOKd") + Hex("04 00"));
  ReplyCode code = {'-', '-', '-'};
  EXPECT_TRUE(LinkReceiveWholeReply(code, [](uint8_t byte) { ownSink.push_back(static_cast<char>(byte)); }));
  EXPECT_EQ(ownSink, "abc");
  EXPECT_EQ(sunkBytes, "");
  EXPECT_TRUE(LinkReceiveWholeReply(code));
  EXPECT_EQ(ownSink, "abc");
  EXPECT_EQ(sunkBytes, "d");
  EXPECT_TRUE(peer.Expect(Hex("06 06 06 06 06"), 2000)) << peer.Report();
}

TEST_F(LinkTest, AReplyThatNeverReachesItsEotEndsInTheTimeOut) {
  peer.Send(Block(1, "DOKab") + "Z");
  ReplyCode code;
  EXPECT_EXIT(LinkReceiveReply(code), ExitedWithCode(1), StrEq(NoAnswer()));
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
  EXPECT_EXIT(LinkReceiveReply(code), ExitedWithCode(1), StrEq(kDamagedReply));
  EXPECT_TRUE(peer.Expect(Hex("06 06 06"), 2000)) << "both blocks and the EOT were acknowledged\n"
                                                  << peer.Report();
}

TEST_F(LinkTest, DamageInTheReplyToLinkEndIsNoErrorAndHandsNothingOn) {
  std::string damaged = Block(1, "DOKabc");
  damaged[damaged.size() - 2] ^= 0x01;
  PeerScript handheld(peer, [&](ScriptedPeer& p) {
    if (p.AcceptMessage({Hex(kCleBlock)}, 2000)) p.Send(damaged + Block(2, "DOKdef") + Hex("04 00"));
    p.Expect(Hex("06 06 06"), 2000);
  });
  ReplyCode code;
  LinkEndExchange(code);
  EXPECT_TRUE(handheld.Finish()) << "the peer's script went astray (its report is above)";
  EXPECT_EQ(sunkBytes, "def");
}

TEST_F(LinkTest, ARepeatedBlockIsAcknowledgedAndHandedOnOnce) {
  peer.Send(Block(1, "DOKa") + Block(2, "DOKb") + Block(2, "DOKb") + Block(3, "DOKc") + Hex("04 00"));
  ReplyCode code;
  LinkReceiveReply(code);
  EXPECT_EQ(sunkBytes, "abc");
  EXPECT_TRUE(peer.Expect(Hex("06 06 06 06 06"), 2000)) << peer.Report();
}

TEST_F(LinkTest, SilenceEndsTheRunAfterTheTimeOutNamingThePortAndItsSpeed) {
  EXPECT_EXIT(LinkGetByte(), ExitedWithCode(1), StrEq(NoAnswer()));
}

TEST_F(LinkTest, ALineThatGoesAwayEndsTheRunAtOnce) {
  peer.Send("A");
  EXPECT_EQ(LinkGetByte(), 'A');
  peer.Hangup();
  EXPECT_EXIT(LinkGetByte(), ExitedWithCode(1), StrEq(kLineGone));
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
    EXPECT_FALSE(s.icanon || s.echo || s.isig || s.iexten || s.opost || s.ixon || s.ixoff || s.icrnl ||
                 s.inlcr || s.igncr || s.istrip)
        << s.ToString();
    LinkClose();
    s = peer.LineSettings();
    EXPECT_TRUE(s.icanon && s.echo) << "closing puts the old settings back: " << s.ToString();
  }
  LinkOpen(8, 1, 2, 0, 1);
}

// A pseudo-terminal takes only 8 bits and no parity, so the other framings are
// checked where they are worked out; the stop bits are seen on the line.
TEST_F(LinkTest, DataBitsParityAndStopBitsChoices) {
  struct Case {
    int16_t dataBits, parity, stopBits;
    int bits;
    char parityAfter;
    int stops;
  } cases[] = {{1, 2, 0, 8, 'N', 1}, {0, 2, 0, 7, 'N', 1}, {1, 1, 0, 8, 'O', 1},
               {1, 0, 0, 8, 'E', 1}, {1, 2, 2, 8, 'N', 2}, {1, 5, 0x100, 8, 'N', 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.dataBits << " " << c.parity << " " << c.stopBits);
    int32_t code = 8;
    LineSettings s = LineSettingsFor(&code, c.dataBits, c.parity, c.stopBits);
    EXPECT_EQ(s.dataBits, c.bits);
    EXPECT_EQ(s.parity, c.parityAfter);
    EXPECT_EQ(s.stopBits, c.stops);
    if (c.bits == 8 && c.parityAfter == 'N') {  // what a pty takes; it refuses the rest
      LinkOpen(8, c.dataBits, c.parity, c.stopBits, 1);
      EXPECT_EQ(peer.LineSettings().two_stop_bits, c.stops == 2);
    }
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
