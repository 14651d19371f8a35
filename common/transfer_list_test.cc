#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "encoding.h"
#include "linkcommon.h"
#include "test_hooks.h"

namespace {

using List = std::vector<std::string>;

List Names() {
  List names;
  for (int i = 0; i < state.count; ++i) names.push_back(state.transferList[i].slot);
  return names;
}

std::string WriteTempFile(const std::string& content) {
  char path[] = "/tmp/listfileXXXXXX";
  int fd = mkstemp(path);
  FILE* f = fdopen(fd, "wb");
  bool written = f != nullptr && fwrite(content.data(), 1, content.size(), f) == content.size();
  if (f == nullptr || fclose(f) != 0 || !written) ADD_FAILURE() << "cannot write the list file " << path;
  return path;
}

std::vector<std::string> LoadFrom(const std::string& content) {
  ResetToolState();
  std::string path = WriteTempFile(content);
  (void)snprintf(state.listFilePath, sizeof state.listFilePath, "%s", path.c_str());
  LoadListFile();
  (void)remove(path.c_str());
  EXPECT_EQ(state.openFile, nullptr) << "the list file is closed again";
  return Names();
}

TEST(LoadListFile, ReadsNameAndExtensionFieldsAsTheLinePatternDoes) {
  struct Case {
    std::string content;
    List names;
  } cases[] = {
      {"MEMO     TXT      1234 26-12-20  10:00\n", {"S1:MEMO.TXT"}},
      {"S2:DATA DAT\n", {"S2:DATA.DAT"}},
      {"README.DOC BAK\n", {"S1:README.DOC"}},
      {"memo txt\n", {"S1:memo.txt"}},
      {" Volume in drive S1\n Directory of S1:\\\n", {}},
      {".            <DIR>     26-12-20\n..           <DIR>\n", {}},
      {"SUB          <DIR>     26-12-20  10:00\n", {}},
      {"ABCDEFGHIJKLMNOPQRS TXT\n", {"S1:ABCDEFGHIJKLMNO.PQR"}},
      {"\tMEMO TXT\n", {"S1:MEMO.TXT"}},
      {"CRLF     TXT   12\r\nNEXT     DAT   3\r\n", {"S1:CRLF.TXT", "S1:NEXT.DAT"}},
      {"memo.txt\nONLY\n", {"S1:memo.txt", "S1:ONLY"}},
      {"\n\t \r\n\f\n", {}},
      // 127 bytes make one piece; the rest of the line is the next one.
      {std::string(130, 'A') + " TXT\n", {"S1:AAAAAAAAAAAAAAA.AAA", "S1:AAA.TXT"}},
      // Bytes from 0x80 up are never white space.
      {"\x83\x81\x83\x82 TXT\n", {"S1:\x83\x81\x83\x82.TXT"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content);
    EXPECT_EQ(LoadFrom(c.content), c.names);
  }
}

// In a locale that converts, a UTF-8 list file is read as the CP932 text it stands
// for: the same pieces of 127 bytes and the same fields as a Shift-JIS file would give.
TEST(LoadListFile, AUtf8FileGivesTheNamesItsShiftJisFormWould) {
  struct Case {
    const char* what;
    std::string content;
    List names;
  } cases[] = {
      {"kana and a further field", "\xe3\x82\x81\xe3\x82\x82  TXT  12\n", {"S1:\x82\xdf\x82\xe0.TXT"}},
      {"a byte-order mark",
       "\xef\xbb\xbf"
       "A TXT\n\xe3\x83\x8a TXT\n",
       {"S1:A.TXT", "S1:\x83\x69.TXT"}},
      // Eight kana are 16 CP932 bytes: the name takes 15, the extension the last one.
      {"15 bytes counted in CP932",
       "\xe3\x82\x81\xe3\x82\x81\xe3\x82\x81\xe3\x82\x81\xe3\x82\x81"
       "\xe3\x82\x81\xe3\x82\x81\xe3\x82\x81 TXT\n",
       {"S1:\x82\xdf\x82\xdf\x82\xdf\x82\xdf\x82\xdf\x82\xdf\x82\xdf\x82.\xdf"}},
      // 64 kana are 128 CP932 bytes: a piece of 127, then the rest of the line.
      {"127-byte pieces counted in CP932",
       [] {
         std::string line;
         for (int i = 0; i < 64; ++i) line += "\xe3\x83\x8a";  // ナ, 83 69
         return line + " TXT\n";
       }(),
       {"S1:\x83\x69\x83\x69\x83\x69\x83\x69\x83\x69\x83\x69\x83\x69\x83.\x69\x83\x69", "S1:\x69.TXT"}},
      {"no line feed at the end", "A TXT\n\xe3\x83\x8a TXT", {"S1:A.TXT", "S1:\x83\x69.TXT"}},
      {"e acute in a field that is not used", "A TXT \xc3\xa9\n", {"S1:A.TXT"}},
      {"e acute on a skipped line", " \xc3\xa9 TXT\nB TXT\n", {"S1:B.TXT"}},
      {"a Shift-JIS file is no UTF-8", "\x82\xdf TXT\n", {"S1:\x82\xdf.TXT"}},
      {"ASCII alone is read as it is", "A~ TXT\n", {"S1:A~.TXT"}},
      {"WAVE DASH and EM DASH as CP932's forms",
       "A\xe3\x80\x9c\xe2\x80\x94 TXT\n",
       {"S1:A\x81\x60\x81\x5c.TXT"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EncodingSelect("UTF-8");
    List names = LoadFrom(c.content);
    EncodingSelect("ANSI_X3.4-1968");
    EXPECT_EQ(names, c.names);
  }
  EncodingSelect("ANSI_X3.4-1968");
  EXPECT_EQ(LoadFrom("\xe3\x82\x81 TXT\n"), List({"S1:\xe3\x82\x81.TXT"}))
      << "in the C locale, the bytes as they are";
}

// Refused by name, as one odd name among the others: the names around it are kept.
TEST(LoadListFile, AUtf8NameThatCp932CannotHoldIsRefusedNamingIt) {
  struct Case {
    std::string line;
    const char* shown;
  } cases[] = {
      {"\xc3\xa9 TXT\n", "<U+00E9>.TXT"},
      {"A \xc3\xa9\n", "A.<U+00E9>"},
      {"A.\xc2\xa5\n", "A.<U+00A5>"},  // YEN SIGN: CP932 gives back another character
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    EncodingSelect("UTF-8");
    testing::internal::CaptureStderr();
    List names = LoadFrom("\xe3\x83\x8a TXT\n" + c.line + "B TXT\n");
    std::string err = testing::internal::GetCapturedStderr();
    EncodingSelect("ANSI_X3.4-1968");
    EXPECT_EQ(names, List({"S1:\x83\x69.TXT", "S1:B.TXT"}));
    EXPECT_EQ(RefusedNames(), 1);
    EXPECT_NE(err.find(c.shown), std::string::npos) << err;
  }
}

// The list file's names take the place of the command line's; it is read once, so a
// second call keeps what came after the first; without -f the list stays.
TEST(LoadListFile, TakesThePlaceOfTheCommandLineNamesOnce) {
  struct Case {
    const char* what;
    List before;       // the command line's names
    const char* list;  // the list file's content; nullptr: no -f
    List between;      // names added after the first call, before a second
    List after;
  } cases[] = {
      {"the list replaces the command line's names", {"S1:FROMARGS.TXT"}, "LIST TXT\n", {}, {"S1:LIST.TXT"}},
      {"a second call reads nothing", {}, "ONE TXT\n", {"S1:TWO.TXT"}, {"S1:ONE.TXT", "S1:TWO.TXT"}},
      {"without -f the list stays", {"S1:A"}, nullptr, {}, {"S1:A"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResetToolState();
    for (const std::string& name : c.before) AppendNameSlot("", name.c_str());
    std::string path = c.list != nullptr ? WriteTempFile(c.list) : "";
    (void)snprintf(state.listFilePath, sizeof state.listFilePath, "%s", path.c_str());
    LoadListFile();
    for (const std::string& name : c.between) AppendNameSlot("", name.c_str());
    LoadListFile();
    if (!path.empty()) (void)remove(path.c_str());
    EXPECT_EQ(Names(), c.after);
  }
}

TEST(LoadListFile, AFileThatCannotBeReadAsAListEndsTheRunNamingIt) {
  struct Case {
    const char* path;
    const char* message;
  } cases[] = {
      // " File ｢/nonexistent/LIST.TXT｣ が読み込めません\n"
      {"/nonexistent/LIST.TXT",
       " File \xa2/nonexistent/LIST.TXT\xa3 "
       "\x82\xaa\x93\xc7\x82\xdd\x8d\x9e\x82\xdf\x82\xdc\x82\xb9\x82\xf1\n"},
      // " File ｢/dev/zero｣ が大きすぎます (16MBまで)\n": never read to its end
      {"/dev/zero",
       " File \xa2/dev/zero\xa3 \x82\xaa\x91\xe5\x82\xab\x82\xb7\x82\xac\x82\xdc\x82\xb7 "
       "(16MB\x82\xdc\x82\xc5)\n"},
      // A read that fails (EIO at once here) is no shorter list: the names after it
      // would be lost with exit 0.
      {"/proc/self/mem",
       " File \xa2/proc/self/mem\xa3 \x82\xaa\x93\xc7\x82\xdd\x8d\x9e\x82\xdf\x82\xdc\x82\xb9\x82\xf1\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    ResetToolState();
    (void)snprintf(state.listFilePath, sizeof state.listFilePath, "%s", c.path);
    EXPECT_EXIT(LoadListFile(), testing::ExitedWithCode(1), testing::StrEq(c.message));
  }
}

TEST(LoadListFile, A257thNameEndsTheRun) {
  std::string content;
  for (int i = 0; i < 257; ++i) content += "F" + std::to_string(i) + " TXT\n";
  EXPECT_EXIT(LoadFrom(content), testing::ExitedWithCode(1), testing::HasSubstr("256"));
  content.erase(content.rfind("F256"));
  EXPECT_EQ(LoadFrom(content).size(), 256u);
}

TEST(UpperCaseNames, UpperCasesLettersButNotTheSecondByteOfADoubleByteCharacter) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"s1:memo.txt", "S1:MEMO.TXT"},
      {"a:x.dat", "A:X.DAT"},
      {"S1:\x83\x61.txt", "S1:\x83\x61.TXT"},  // a katakana whose second byte is 'a'
      {"S1:\xe0\x7a"
       "b",
       "S1:\xe0\x7a"
       "B"},  // lead byte from the upper range
      {"S1:\xb1"
       "a",
       "S1:\xb1"
       "A"},                     // half-width katakana is one byte
      {"S1:x\x83", "S1:X\x83"},  // a lead byte at the end is left alone
  };
  ResetToolState();
  for (const Case& c : cases) AppendNameSlot("", c.in);
  UpperCaseNames(state.transferList, state.count);
  for (int i = 0; i < state.count; ++i) EXPECT_STREQ(state.transferList[i].slot, cases[i].out);
}

TEST(NameWithoutDrive, GivesTheTextBehindTheFirstColon) {
  ResetToolState();
  AppendNameSlot("", "S1:MEMO.TXT");
  AppendNameSlot("", "S1:A:B");
  AppendNameSlot("", "S1:");
  EXPECT_STREQ(NameWithoutDrive(0), "MEMO.TXT");
  EXPECT_STREQ(NameWithoutDrive(1), "A:B");
  EXPECT_STREQ(NameWithoutDrive(2), "");
}

TEST(AppendNameSlot, RefusesANameThatDoesNotFitASlot) {
  ResetToolState();
  AppendNameSlot("S1:", std::string(124, 'N').c_str());  // 127 bytes with the drive
  EXPECT_EQ(state.count, 1);
  EXPECT_EXIT(AppendNameSlot("S1:", std::string(125, 'N').c_str()), testing::ExitedWithCode(1),
              testing::HasSubstr("127"));
}

}  // namespace
