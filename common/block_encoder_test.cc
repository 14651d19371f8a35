// The block encoder against blocks written out by hand, and each block it writes
// read back by the reply decoder as the same block, undamaged.
#include "block_encoder.h"

#include <gtest/gtest.h>

#include <string>

#include "reply_decoder.h"
#include "support/scripted_peer.h"

namespace {

using testsupport::Hex;
using testsupport::ToHex;

// The string gets its full size before the call, because EncodeBlock writes through the pointer
// and cannot grow it. Data must stay within 65535 bytes, or the cast would cut the length.
std::string Encoded(uint8_t number, const std::string& data) {
  std::string out(kBlockFrameBytes + data.size(), '\0');
  uint32_t size = EncodeBlock(number, reinterpret_cast<const uint8_t*>(data.data()),
                              static_cast<uint16_t>(data.size()), reinterpret_cast<uint8_t*>(&out[0]));
  EXPECT_EQ(size, out.size());
  return out;
}

// CFD sums to 0x43 + 0x46 + 0x44 = 0xCD, sent as CD 00. The request sums to 0x0309, sent as 09 03;
// its count of 12 takes in the literal's closing NUL.
TEST(BlockEncoder, BlocksAsTheyGoOnTheWire) {
  struct Case {
    const char* what;
    uint8_t number;
    std::string data;
    const char* block;
  } cases[] = {
      {"a command", 1, "CFD", "01 01 FE 03 00 43 46 44 CD 00"},
      {"LinkEnd", 1, "CLE", "01 01 FE 03 00 43 4C 45 D4 00"},
      {"a request and its NUL", 1, std::string("RFDS1:A.TXT", 12),
       "01 01 FE 0C 00 52 46 44 53 31 3A 41 2E 54 58 54 00 09 03"},
      {"no data, the last number", 255, "", "01 FF 00 00 00 00 00"},
      {"no data, number 0", 0, "", "01 00 FF 00 00 00 00"},
      {"control bytes are data", 2, "RFD" + Hex("01 04 05 06 18 FF"),
       "01 02 FD 09 00 52 46 44 01 04 05 06 18 FF 03 02"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ToHex(Encoded(c.number, c.data)), c.block);
  }
}

TEST(BlockEncoder, TheLengthTakesBothBytesAndTheSumWrapsAt65536) {
  // 3 + 300 bytes of 0xFF: the length 0x012F; the sum 0x52 + 0x46 + 0x44 + 300 * 0xFF
  // = 0xDC + 0x12AD4 = 0x12BB0, kept as 0x2BB0.
  std::string block = Encoded(7, "RFD" + std::string(300, '\xFF'));
  // 7 frame bytes and 303 data bytes; the checksum therefore starts at 5 + 303 = 308.
  ASSERT_EQ(block.size(), 310u);
  EXPECT_EQ(ToHex(block.substr(0, 8)), "01 07 F8 2F 01 52 46 44");
  EXPECT_EQ(block.substr(8, 300), std::string(300, '\xFF'));
  EXPECT_EQ(ToHex(block.substr(308)), "B0 2B");
}

TEST(BlockEncoder, TheReplyDecoderReadsBackWhatItWrites) {
  static ReplyDecoder decoder;
  // With the three code bytes, 65532 makes 65535, the largest length the two length bytes can
  // carry.
  for (uint32_t payload : {0u, 1u, 247u, 65532u}) {
    for (uint8_t number : {0, 1, 128, 255}) {
      SCOPED_TRACE(testing::Message() << payload << " bytes as block " << int(number));
      std::string data = "DOK";
      // Steps of 7 run through all 256 byte values before repeating, so SOH and EOT turn up inside
      // the longer payloads.
      for (uint32_t i = 0; i < payload; ++i) data.push_back(static_cast<char>(i * 7 + number));
      std::string block = Encoded(number, data);
      decoder.Start();
      ReplyEvent e;
      // Only the last byte's event is kept: the block must be complete exactly there.
      for (char c : block) e = decoder.Decode(static_cast<uint8_t>(c));
      // This must stop the test on failure, since the lines below read through e.block.
      ASSERT_EQ(e.step, kReplyBlock);
      EXPECT_FALSE(e.block->damaged);
      EXPECT_EQ(e.block->number, number);
      EXPECT_EQ(e.block->length, data.size());
      EXPECT_EQ(std::string(e.block->code, 3), "DOK");
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(e.block->payload), e.block->payloadLength),
                data.substr(3));
    }
  }
}

}  // namespace
