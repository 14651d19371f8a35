// The conversions between the user's encoding and CP932, with the codeset chosen
// by the test rather than by the locale. Expected bytes are written out in hex.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "encoding.h"
#include "linkcommon.h"
#include "support/scripted_peer.h"
#include "test_hooks.h"

namespace {

using testsupport::Hex;
using testsupport::ToHex;

constexpr char kAscii[] = "ANSI_X3.4-1968";  // the codeset of the "C" locale

class EncodingTest : public testing::Test {
 protected:
  void SetUp() override { EncodingSelect("UTF-8"); }
  void TearDown() override { EncodingSelect(kAscii); }
};

// Letter case and the choice between "-" and "_" must not matter: SHIFT_JIS and Shift-JIS are both
// taken, and so is a lower-case sjis.
TEST(CodesetIsCp932OrAscii, NamesTheEncodingsThatNeedNoConversion) {
  struct Case {
    const char* codeset;
    bool same;
  } cases[] = {
      {"CP932", true},       {"SHIFT_JIS", true},      {"sjis", true},    {"Shift-JIS", true},
      {"WINDOWS-31J", true}, {"ANSI_X3.4-1968", true}, {"ASCII", true},   {"", true},
      {"UTF-8", false},      {"utf8", false},          {"EUC-JP", false}, {"ISO-8859-1", false},
  };
  for (const Case& c : cases) EXPECT_EQ(CodesetIsCp932OrAscii(c.codeset), c.same) << c.codeset;
}

// A dot with nothing behind it before the "@", as in "xx.@euro", counts as no codeset, just like a
// name without a dot. The modifier is cut off, so "de_DE.ISO-8859-15@euro" gives "ISO-8859-15".
TEST(LocaleNameCodeset, IsThePartBetweenTheDotAndAnyModifier) {
  struct Case {
    const char* name;
    const char* codeset;  // nullptr: none
  } cases[] = {
      {"ja_JP.UTF-8", "UTF-8"},
      {"ja_JP.utf8", "utf8"},
      {"ja_JP.eucJP", "eucJP"},
      {"ja_JP.SJIS", "SJIS"},
      {"de_DE.ISO-8859-15@euro", "ISO-8859-15"},
      {"C.UTF-8", "UTF-8"},
      {"ja_JP", nullptr},
      {"C", nullptr},
      {"POSIX", nullptr},
      {"", nullptr},
      {"xx.@euro", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    char codeset[64];
    // The buffer starts uninitialised, so a wrong return value stops the test here, before the
    // buffer could be read unfilled.
    ASSERT_EQ(LocaleNameCodeset(c.name, codeset, sizeof codeset), c.codeset != nullptr);
    if (c.codeset != nullptr) {
      EXPECT_STREQ(codeset, c.codeset);
    }
  }
}

// The six characters that CP932 and plain EUC-JP map to different Unicode ones.
TEST(Encoding, AnEucJpLocaleConvertsWithTheCp932CompatibleTable) {
  for (const char* codeset : {"EUC-JP", "eucJP", "EUCJP", "ujis"}) {
    SCOPED_TRACE(codeset);
    EncodingSelect(codeset);
    // Whatever spelling the locale uses, one codeset name must come out, since the byte pairs
    // below depend on the table it selects.
    EXPECT_STREQ(EncodingCodeset(), "EUC-JP-MS");
    ASSERT_TRUE(EncodingConverts());
    std::string out;
    // ～ ∥ － ￠ ￡ ￢
    EXPECT_TRUE(UserTextToCp932(Hex("a1 c1 a1 c2 a1 dd a1 f1 a1 f2 a2 cc").c_str(), &out));
    EXPECT_EQ(ToHex(out), ToHex(Hex("81 60 81 61 81 7c 81 91 81 92 81 ca")));
    // The string still holds the CP932 bytes of the first conversion, so this passes only if the
    // result replaces the old contents instead of being appended.
    EXPECT_TRUE(Cp932ToUserText(Hex("81 60 81 61 81 7c 81 91 81 92 81 ca").c_str(), &out));
    EXPECT_EQ(ToHex(out), ToHex(Hex("a1 c1 a1 c2 a1 dd a1 f1 a1 f2 a2 cc")));
  }
  // A plain TEST has no fixture to put the codeset back, and the selection outlasts the test, so
  // it is reset by hand for the tests that follow.
  EncodingSelect(kAscii);
}

// The result has three kinds. A positive number is the length of a whole character, 0 means the
// bytes are a good beginning that needs more, and -1 means no further bytes could make them valid.
// So "e3 83" gives 0 but "e3 41" gives -1, and "f4 8f bf" can still become U+10FFFF while "f4 90
// 80 80" is already past it.
TEST(Utf8Decode, TakesOnlyTheShortestFormOfAValidCharacter) {
  struct Case {
    std::string bytes;  // hex
    int result;
    // For "e3 83 8a" the payload bits are 3, 3 and 0A: 0x3000 + 0xC0 + 0x0A = 0x30CA.
    unsigned long codePoint;
  } cases[] = {
      {"41", 1, 0x41},         {"c3 a9", 2, 0xE9},     {"e3 83 8a", 3, 0x30CA}, {"f0 9f 98 80", 4, 0x1F600},
      {"ef bb bf", 3, 0xFEFF}, {"e3 83", 0, 0},        {"f4 8f bf", 0, 0},      {"80", -1, 0},
      {"c0 80", -1, 0},        {"c1 bf", -1, 0},       {"e0 80 80", -1, 0},     {"ed a0 80", -1, 0},
      {"f4 90 80 80", -1, 0},  {"f5 80 80 80", -1, 0}, {"e3 41", -1, 0},        {"ff", -1, 0},
      {"83 61", -1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    std::string bytes = Hex(c.bytes);
    unsigned long codePoint = 0;
    EXPECT_EQ(Utf8Decode(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), &codePoint),
              c.result);
    // The code point means something only when a character was decoded; the 0 in the other rows is
    // a filler.
    if (c.result > 0) {
      EXPECT_EQ(codePoint, c.codePoint);
    }
  }
}

// A lead byte whose follower cannot be a second byte becomes one "?" and the follower is read
// afresh, so "83 0a" keeps its line feed. If the follower fits but the pair is unassigned, both
// bytes together become one "?", as "85 40" does.
TEST(Cp932Decoder, ConvertsAStreamToUtf8KeepingHalfACharacterForTheNextPiece) {
  struct Case {
    const char* what;
    std::vector<std::string> pieces;  // CP932, hex
    std::string utf8;                 // hex
  } cases[] = {
      {"ASCII and a cursor sequence pass", {"41 0a 1b 5b 38 44 5c 7e"}, "41 0a 1b 5b 38 44 5c 7e"},
      {"kanji, full-width, half-width", {"93 fa 96 7b 82 6c b1"}, "e6 97 a5 e6 9c ac ef bc ad ef bd b1"},
      {"a character split in two pieces", {"41 83", "61 42"}, "41 e3 83 82 42"},
      {"split over three pieces, one empty", {"83", "", "61"}, "e3 83 82"},
      {"a lead byte before a line feed", {"83 0a"}, "3f 0a"},
      {"a lead byte before DEL, which is no second byte", {"83 7f 41"}, "3f 7f 41"},
      {"a lead byte as second byte", {"83 83"}, "e3 83 a3"},
      {"an unassigned pair", {"85 40 41"}, "3f 41"},
      {"bytes that are no character", {"80 a0 fd fe ff"}, "3f 3f 3f 3f 3f"},
      {"a lead byte at the end", {"41 83"}, "41 3f"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case needs its own decoder, because a lead byte held over from one case would join the
    // first byte of the next.
    Cp932Decoder decoder;
    ASSERT_TRUE(Cp932DecoderOpen(&decoder, "UTF-8"));
    std::string out;
    for (const std::string& piece : c.pieces) {
      std::string bytes = Hex(piece);
      // Each call adds to the same output, and a piece may be empty: the lead byte 83 must survive
      // that call and still pair with the 61 after it.
      Cp932DecoderFeed(&decoder, bytes.data(), bytes.size(), &out);
    }
    // Only the end of the stream shows that a held lead byte will get no second byte, so it comes
    // out as "?" here: "41 83" ends as "41 3f".
    Cp932DecoderFinish(&decoder, &out);
    EXPECT_EQ(ToHex(out), ToHex(Hex(c.utf8)));
    // Opening the decoder acquired an iconv descriptor, which the user of the decoder has to
    // release.
    iconv_close(decoder.cd);
  }
}

// MatchForm in expansion.cc looks for exactly these two marks, "<U+" up to ">" and "\x" with two
// upper-case hex digits, and turns each into one byte for wildcard matching. A change to their
// shape has to be made there too.
TEST_F(EncodingTest, UserTextBecomesCp932OrIsMarkedWhereItCannot) {
  struct Case {
    const char* what;
    std::string utf8;   // hex
    std::string cp932;  // hex
    // False as soon as one mark was put in; the text is still complete and is checked either way,
    // since FindPcMatches shows it in its refusals.
    bool whole;
  } cases[] = {
      {"ASCII", "6d 65 6d 6f 2e 74 78 74", "6d 65 6d 6f 2e 74 78 74", true},
      {"kana めも", "e3 82 81 e3 82 82", "82 df 82 e0", true},
      {"kanji 日本", "e6 97 a5 e6 9c ac", "93 fa 96 7b", true},
      {"half-width ｱ", "ef bd b1", "b1", true},
      {"ヂ ホ 学 布, second bytes a z w z", "e3 83 82 e3 83 9b e5 ad a6 e5 b8 83", "83 61 83 7a 8a 77 95 7a",
       true},
      {"the FULLWIDTH TILDE that CP932 has", "ef bd 9e", "81 60", true},
      // "a<U+00E9>": CP932 has no e with an acute accent.
      {"e acute", "61 c3 a9", "61 3c 55 2b 30 30 45 39 3e", false},
      // The JIS forms of 〜 ‖ − — ¢ £ ¬ as CP932's ～ ∥ － ― ￠ ￡ ￢, as nkf and Windows take them.
      {"WAVE DASH", "e3 80 9c", "81 60", true},
      {"DOUBLE VERTICAL LINE", "e2 80 96", "81 61", true},
      {"MINUS SIGN", "e2 88 92", "81 7c", true},
      {"EM DASH", "e2 80 94", "81 5c", true},
      {"CENT SIGN", "c2 a2", "81 91", true},
      {"POUND SIGN", "c2 a3", "81 92", true},
      {"NOT SIGN", "c2 ac", "81 ca", true},
      // "<U+00A5>": CP932 would give it back as another character (its 5C is "\").
      {"YEN SIGN", "c2 a5", "3c 55 2b 30 30 41 35 3e", false},
      // "a\xFF." and "\xE3\x83": invalid UTF-8, byte by byte.
      {"an invalid byte", "61 ff 2e", "61 5c 78 46 46 2e", false},
      {"a sequence cut short", "e3 83", "5c 78 45 33 5c 78 38 33", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string out;
    EXPECT_EQ(UserTextToCp932(Hex(c.utf8).c_str(), &out), c.whole);
    EXPECT_EQ(ToHex(out), ToHex(Hex(c.cp932)));
  }
}

// Unlike the other direction, nothing is marked here: one bad byte or unassigned pair makes the
// whole conversion fail.
TEST_F(EncodingTest, Cp932TextBecomesUtf8UnlessAPartDoesNotConvert) {
  struct Case {
    std::string cp932;  // hex
    bool converts;
    std::string utf8;  // hex
  } cases[] = {
      {"83 81 83 82 2e 54 58 54", true, "e3 83 a1 e3 83 a2 2e 54 58 54"},
      {"83 61 b1 5c", true, "e3 83 82 ef bd b1 5c"},
      {"41 83", false, ""},     // a lead byte without its second byte
      {"83 2e 41", false, ""},  // ... followed by a byte that cannot be one
      {"85 40", false, ""},
      {"80", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cp932);
    std::string out;
    ASSERT_EQ(Cp932ToUserText(Hex(c.cp932).c_str(), &out), c.converts);
    // After a failure the contents of the output are left open, so they are not compared.
    if (c.converts) {
      EXPECT_EQ(ToHex(out), ToHex(Hex(c.utf8)));
    }
  }
}

TEST(Encoding, NothingIsConvertedInAsciiOrCp932) {
  for (const char* codeset : {kAscii, "CP932"}) {
    SCOPED_TRACE(codeset);
    EncodingSelect(codeset);
    EXPECT_FALSE(EncodingConverts());
    // The text mixes valid UTF-8, a stray FF, a CP932 pair and an unassigned pair, so any attempt
    // at converting or checking would change it or return false.
    std::string text = Hex("e3 83 82 ff 83 61 85 40"), out;
    EXPECT_TRUE(UserTextToCp932(text.c_str(), &out));
    EXPECT_EQ(out, text);
    EXPECT_TRUE(Cp932ToUserText(text.c_str(), &out));
    EXPECT_EQ(out, text);
  }
  EncodingSelect(kAscii);
}

TEST_F(EncodingTest, PcFileNameIsTheNameBehindTheDriveInTheUsersEncoding) {
  ResetToolState();
  AppendNameSlot("", Hex("53 31 3a 83 81 83 82 2e 54 58 54").c_str());  // S1:メモ.TXT
  AppendNameSlot("", Hex("53 31 3a 41 83 2e 54").c_str());              // S1:A, a lone lead byte, .T
  char name[kPcNameSize];
  ASSERT_TRUE(PcFileName(0, name, sizeof name));
  EXPECT_EQ(ToHex(name), ToHex(Hex("e3 83 a1 e3 83 a2 2e 54 58 54")));
  // The name takes 3 + 3 + 4 = 10 bytes in UTF-8 and its NUL makes 11, so a size of 10 is just one
  // short.
  EXPECT_FALSE(PcFileName(0, name, 10)) << "10 bytes do not hold it with its NUL";
  // The call ends the process, so gtest runs it in a child and checks the exit code and the error
  // output there.
  EXPECT_EXIT(PcFileName(1, name, sizeof name), testing::ExitedWithCode(1), testing::HasSubstr("A\\x83.T"))
      << "a name without a UTF-8 form ends the run, naming it";
  EXPECT_FALSE(PcNamesAreCp932());
  // Without conversion the same entry that ended the run above is a usable name, its lone lead
  // byte passed through as it is.
  EncodingSelect(kAscii);
  ASSERT_TRUE(PcFileName(1, name, sizeof name));
  EXPECT_EQ(ToHex(name), ToHex(Hex("41 83 2e 54")));
  EXPECT_TRUE(PcNamesAreCp932());
}

}  // namespace

// The characters CP932 writes with more than one code, each taken to the code iconv
// gives for it; every other character, and a lead byte without its second byte,
// stays as it is.
TEST(Cp932UsualCodes, TakesEachSecondCodeToTheUsualOne) {
  struct Case {
    const char* what;
    std::string name;   // hex
    std::string usual;  // hex
    // True when the name holds a character with more than one code, even if it already stands in
    // the usual one: "81 e0" comes back unchanged yet counts. ListHandheldNames relies on this to
    // list the whole drive for such a pattern.
    bool twins;
  } cases[] = {
      {"≒ in the NEC row", "87 90 41", "81 e0 41", true},
      {"≒ in JIS X 0208", "81 e0 41", "81 e0 41", true},
      {"∵ in the NEC and IBM rows", "87 9a fa 5b", "81 e6 81 e6", true},
      {"√ ⊥ ∠ in the NEC row", "87 95 87 96 87 97", "81 e3 81 db 81 da", true},
      {"¬ in the NEC-selected IBM and the IBM rows", "ee f9 fa 54", "81 ca 81 ca", true},
      {"髙 in the NEC-selected IBM row", "ee e0 96 d8", "fb fc 96 d8", true},
      {"髙 in the IBM row", "fb fc 96 d8", "fb fc 96 d8", true},
      {"small roman one in the NEC-selected IBM row", "ee ef", "fa 40", true},
      {"roman one in the IBM row", "fa 4a", "87 54", true},
      {"∮ and the NEC circled one have one code each", "87 93 87 40", "87 93 87 40", false},
      {"kana, kanji, half-width, a second byte 5C", "82 df 93 fa b1 95 5c", "82 df 93 fa b1 95 5c", false},
      {"a lead byte alone at the end", "41 ee", "41 ee", false},
      {"ASCII", "53 31 3a 4d 45 4d 4f", "53 31 3a 4d 45 4d 4f", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string name = Hex(c.name);
    // No single row is the usual one: "ee ef" goes to "fa 40" in the IBM row, while "fa 4a" leaves
    // that row for "87 54".
    EXPECT_EQ(ToHex(Cp932UsualCodes(name.c_str())), ToHex(Hex(c.usual)));
    EXPECT_EQ(Cp932HasTwinCodes(name.c_str()), c.twins);
  }
  EXPECT_EQ(BytesInHex("S1:\xEE\xE0"), "53 31 3A EE E0");
}
