// The reply decoder on bytes written out by hand: what each byte means at each
// point of a reply, and which blocks count as repeats.
#include "reply_decoder.h"

#include <gtest/gtest.h>

#include <string>

#include "support/scripted_peer.h"

namespace {

using testsupport::Hex;

// Block 1 "DOK", block 1/2/3 "DOKa"/"DOKb"/"DOKc", all with their right checksums.
const char kDok1[] = "01 01 FE 03 00 44 4F 4B DE 00 ";
const char kA1[] = "01 01 FE 04 00 44 4F 4B 61 3F 01 ";
const char kA2[] = "01 02 FD 04 00 44 4F 4B 61 3F 01 ";
const char kB2[] = "01 02 FD 04 00 44 4F 4B 62 40 01 ";
const char kB3[] = "01 03 FC 04 00 44 4F 4B 62 40 01 ";
const char kC3[] = "01 03 FC 04 00 44 4F 4B 63 41 01 ";
const char kC4[] = "01 04 FB 04 00 44 4F 4B 63 41 01 ";

struct Decoded {
  std::string events;   // one letter per whole block or end: B block, R repeat, H held,
                        // D damaged, E end, S short
  std::string payload;  // of the blocks handed on, in order
  std::string code;     // of the last block
  int skipped = 0;
  bool damaged = false;
};

std::string handedOn;  // what the events gave to hand on, in order
void Collect(uint8_t byte) { handedOn.push_back(static_cast<char>(byte)); }

Decoded Decode(const std::string& bytes) {
  static ReplyDecoder decoder;
  decoder.Start();
  handedOn.clear();
  Decoded d;
  for (char c : bytes) {
    ReplyEvent e = decoder.Decode(static_cast<uint8_t>(c));
    HandOnReplyData(e, Collect);
    switch (e.step) {
      case kReplySkipped: ++d.skipped; break;
      case kReplyTaken: break;
      case kReplyBlock:
        d.events += e.block->damaged ? "D" : "B";
        d.code.assign(e.block->code, 3);
        break;
      case kReplyRepeat:
        d.events += "R";
        d.code.assign(e.block->code, 3);
        break;
      case kReplyHeld: d.events += "H"; break;
      case kReplyEnd:
        d.events += "E";
        d.damaged = e.block->replyDamaged;
        break;
      case kReplyShortBlock: d.events += "S"; break;
    }
  }
  d.payload = handedOn;
  return d;
}

TEST(ReplyDecoder, EachByteMeansWhatItsPlaceInTheReplySays) {
  struct Case {
    const char* what;
    std::string bytes;
    const char* events;
    std::string payload;
    const char* code;
    int skipped;
  } cases[] = {
      {"EOT alone", "04", "E", "", "", 0},
      {"one block without payload", std::string(kDok1) + "04", "BE", "", "DOK", 0},
      {"SOH, EOT and CAN inside a block are payload", "01 01 FE 07 00 44 4F 4B 01 04 18 41 3C 01  04", "BE",
       Hex("01 04 18 41"), "DOK", 0},
      {"CAN, a stray ACK and noise before, between and after blocks are skipped",
       std::string("18 06 3F ") + kA1 + "18 3F " + kB2 + "06 04", "BBE", "ab", "DOK", 6},
      {"the last block's code stays", std::string(kDok1) + "01 02 FD 03 00 44 4E 47 D9 00 04", "BBE", "",
       "DNG", 0},
      {"a byte that starts nothing does not end the reply", std::string(kA1) + "5A 41 " + kB2, "BB", "ab",
       "DOK", 2},
      {"length 2 cannot hold a code", "01 01 FE 02 00", "S", "", "", 0},
      {"length 0 either", "18 01 01 FE 00 00", "S", "", "", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Decoded d = Decode(Hex(c.bytes));
    EXPECT_EQ(d.events, c.events);
    EXPECT_EQ(d.payload, c.payload);
    EXPECT_EQ(d.code, c.code);
    EXPECT_EQ(d.skipped, c.skipped);
    EXPECT_FALSE(d.damaged);
  }
}

TEST(ReplyDecoder, ADamagedBlockIsCompletedButMarkedAndItsPayloadWithheld) {
  struct Case {
    const char* what;
    const char* block;
  } cases[] = {
      // "DOKa" with 40 01 for its checksum instead of 3F 01.
      {"a wrong checksum", "01 01 FE 04 00 44 4F 4B 61 40 01 "},
      // Number 7 with complement 07 instead of F8.
      {"a complement that does not match the number", "01 07 07 04 00 44 4F 4B 61 3F 01 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Decoded d = Decode(Hex(c.block) + Hex(kB2) + Hex("04"));
    EXPECT_EQ(d.events, "DBE");
    EXPECT_EQ(d.payload, "b");
    EXPECT_TRUE(d.damaged);
  }
}

TEST(ReplyDecoder, NoiseOnTheNumberOfARepeatNeitherFakesARepeatNorBreaksTheSequence) {
  // Blocks 1 2 3, then block 3 again with its number hit (07, complement still FC):
  // damaged, so its payload is withheld and the reply is marked.
  Decoded d = Decode(Hex(std::string(kA1) + kB2 + kC3 + "01 07 FC 04 00 44 4F 4B 63 41 01 " + kC4 + "04"));
  EXPECT_EQ(d.events, "BBBDBE");
  EXPECT_EQ(d.payload, "abcc");
  EXPECT_TRUE(d.damaged);
}

TEST(ReplyDecoder, OnlyANewUndamagedBlockWithPayloadOrTheFirstMovesTheReplyOn) {
  struct Case {
    const char* what;
    std::string blocks;
    const char* movesOn;  // one letter per whole block: y or n
  } cases[] = {
      {"blocks 1 2 3", std::string(kA1) + kB2 + kC3, "yyy"},
      {"block 3 again, kept once", std::string(kA1) + kB2 + kC3 + kC3, "yyyn"},
      {"block 1 again, held", std::string(kA1) + kA1, "yn"},
      {"every block number 1, equal parts kept", std::string(kA1) + kA1 + kA1, "ynn"},
      {"a wrong checksum", std::string(kA1) + "01 02 FD 04 00 44 4F 4B 62 41 01 ", "yn"},
      {"a wrong complement", std::string(kA1) + "01 02 02 04 00 44 4F 4B 62 40 01 ", "yn"},
      {"a first block without payload", std::string(kDok1), "y"},
      {"empty blocks numbered on",
       std::string(kDok1) + "01 02 FD 03 00 44 4F 4B DE 00 01 03 FC 03 00 44 4F 4B DE 00", "ynn"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    static ReplyDecoder decoder;
    decoder.Start();
    std::string movesOn;
    for (char byte : Hex(c.blocks)) {
      ReplyEvent e = decoder.Decode(static_cast<uint8_t>(byte));
      if (e.step == kReplyBlock || e.step == kReplyRepeat || e.step == kReplyHeld) {
        movesOn += e.deadline == kDeadlineMovedOn ? "y" : "n";
      }
    }
    EXPECT_EQ(movesOn, c.movesOn);
  }
}

TEST(ReplyDecoder, ABlockRepeatedIsKeptOnceOnlyWhenTheHandheldNumbersInSequence) {
  struct Case {
    const char* what;
    std::string blocks;
    const char* events;
    const char* payload;
  } cases[] = {
      {"numbered 1 2 3, block 3 again", std::string(kA1) + kB2 + kC3 + kC3, "BBBR", "abc"},
      {"numbered 1 2 3, block 3 three times", std::string(kA1) + kB2 + kC3 + kC3 + kC3, "BBBRR", "abc"},
      {"numbered 1 2, block 2 again, then 3", std::string(kA1) + kB2 + kB2 + kC3, "BBRB", "abc"},
      {"numbered 255 0, block 0 again",
       "01 FF 00 04 00 44 4F 4B 61 3F 01  01 00 FF 04 00 44 4F 4B 62 40 01"
       "01 00 FF 04 00 44 4F 4B 62 40 01",
       "BBR", "ab"},
      // Every block numbered 1: two equal parts of a file are two parts.
      {"every block number 1, equal parts", std::string(kA1) + kA1 + kA1, "BHH", "aaa"},
      {"every block number 1, then two equal",
       std::string(kA1) + "01 01 FE 04 00 44 4F 4B 62 40 01" + "01 01 FE 04 00 44 4F 4B 62 40 01", "BBB",
       "abb"},
      {"every block number 1, equal parts, then another",
       std::string(kA1) + kA1 + kA1 + "01 01 FE 04 00 44 4F 4B 62 40 01", "BHHB", "aaab"},
      // After one block there is no sign yet of how the handheld numbers: a copy of
      // it is held until the next block, or the EOT, shows what it was.
      {"block 1 twice, then 2", std::string(kA1) + kA1 + kB2, "BHB", "ab"},
      {"block 1 three times, then 2", std::string(kA1) + kA1 + kA1 + kB2, "BHHB", "ab"},
      {"block 1 twice, then 1 with other bytes", std::string(kA1) + kA1 + "01 01 FE 04 00 44 4F 4B 62 40 01",
       "BHB", "aab"},
      {"block 1 twice, then 3", std::string(kA1) + kA1 + kC3, "BHB", "aac"},
      {"block 1 twice, then the EOT", std::string(kA1) + kA1, "BH", "aa"},
      {"numbered 1 3, block 3 again", std::string(kA1) + kB3 + kB3, "BBB", "abb"},
      {"numbered 1 2, then 2 with other bytes", std::string(kA1) + kB2 + kA2, "BBB", "aba"},
      {"numbered 1 2 3, then 4 with the same bytes as 3", std::string(kA1) + kB2 + kC3 + kC4, "BBBB", "abcc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Decoded d = Decode(Hex(c.blocks) + Hex("04"));
    EXPECT_EQ(d.events, std::string(c.events) + "E");
    EXPECT_EQ(d.payload, c.payload);
  }
}

TEST(ReplyDecoder, ANewReplyForgetsTheBlocksOfTheLast) {
  Decode(Hex(std::string(kA1) + kB2 + "04"));
  Decoded d = Decode(Hex(std::string(kB2) + "04"));
  EXPECT_EQ(d.events, "BE");
  EXPECT_EQ(d.payload, "b");
}

TEST(ReplyDecoder, BytesDueCountTheRestOfTheBlock) {
  static ReplyDecoder decoder;
  decoder.Start();
  std::string block = Hex("01 01 FE 04 00 44 4F 4B 61 3F 01");
  const uint32_t due[] = {4, 3, 2, 1, 6, 5, 4, 3, 2, 1, 0};
  for (size_t i = 0; i < block.size(); ++i) {
    EXPECT_EQ(decoder.Decode(static_cast<uint8_t>(block[i])).bytesDue, due[i]) << "after byte " << i;
  }
}

}  // namespace
