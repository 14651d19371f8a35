// The user's encoding in locales other than C.UTF-8: an EUC-JP locale (made for the
// test with localedef), and locales that are named but not installed, whose codeset
// the name still gives. Names reach the wire in Shift-JIS and the PC in the locale's
// encoding; standard output shows them in it.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "e2e.h"

namespace {

using namespace e2e;
using testsupport::ChildProcess;
using testsupport::ToHex;

// "\n" slot "\t" "受信中..." in EUC-JP
Bytes NameLineEucJp(const Bytes& shownSlot) {
  return "\n" + shownSlot + "\t" + Hex("bc f5 bf ae c3 e6 2e 2e 2e");
}

// CP932 and glibc's plain EUC-JP map ～ ∥ － ￠ ￡ ￢ to different characters; in an
// EUC-JP locale each of them still goes to the handheld and back, typed or read
// from a saved listing. A name without an EUC-JP form is said not to convert.
TEST(Locale, EucJpNamesBecomeShiftJisOnTheWireAndEucJpPcFileNames) {
  TempDir locales;
  std::string why = MakeEucJpLocale(locales.path());
  if (!why.empty()) GTEST_SKIP() << "no EUC-JP locale to test in: " << why;
  struct Case {
    const char* what;
    std::string arg;  // hex: the command-line name, or with "-f" the list file's content
    bool listFile;
    std::string slot;  // hex; empty: refused
    std::string file;  // hex: the PC file in EUC-JP
  } cases[] = {
      {"～∥－￠￡￢ typed", "a1 c1 a1 c2 a1 dd a1 f1 a1 f2 a2 cc 2e 74 78 74", false,
       "53 31 3a 81 60 81 61 81 7c 81 91 81 92 81 ca 2e 54 58 54",
       "a1 c1 a1 c2 a1 dd a1 f1 a1 f2 a2 cc 2e 54 58 54"},
      {"kanji 日本 and half-width ｱ typed", "c6 fc cb dc 8e b1 2e 74 78 74", false,
       "53 31 3a 93 fa 96 7b b1 2e 54 58 54", "c6 fc cb dc 8e b1 2e 54 58 54"},
      {"～∥－￠￡￢ from a saved listing", "81 60 81 61 81 7c 81 91 81 92 81 ca 20 20 54 58 54 20 31 32 0a",
       true, "53 31 3a 81 60 81 61 81 7c 81 91 81 92 81 ca 2e 54 58 54",
       "a1 c1 a1 c2 a1 dd a1 f1 a1 f2 a2 cc 2e 54 58 54"},
      // "A\x83.TXT"
      {"a lead byte alone in a saved listing", "41 83 20 54 58 54 0a", true, "",
       "41 5c 78 38 33 2e 54 58 54"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    std::vector<std::string> args = {"-y"};
    if (c.listFile) {
      ASSERT_TRUE(WriteFile(dir.File("NAMES.LST"), Hex(c.arg)));
      args.push_back("-fNAMES.LST");
    } else {
      args.push_back(Hex(c.arg));
    }
    ToolRun run;
    ASSERT_TRUE(run.Start("MuGet", args, {{"LC_ALL", kEucJp}, {"LOCPATH", locales.path()}}, dir.path()));
    if (c.slot.empty()) {
      RunResult r = run.child->Wait();
      EXPECT_EQ(r.exit_code, 1);
      // " ファイル名 ｢" name "｣ は EUC-JP-MS に変換できません\n"
      Bytes message =
          Hex("20 a5 d5 a5 a1 a5 a4 a5 eb cc be 20 8e a2") + Hex(c.file) +
          Hex("8e a3 20 a4 cf 20 45 55 43 2d 4a 50 2d 4d 53 20 a4 cb ca d1 b4 b9 a4 c7 a4 ad a4 de a4 bb"
              "a4 f3 0a");
      ASSERT_GE(r.err.size(), message.size()) << r.err;
      EXPECT_EQ(ToHex(r.err.substr(r.err.size() - message.size())), ToHex(message));
      EXPECT_TRUE(run.peer.ExpectNothing(30)) << "no CFU";
      continue;
    }
    if (!c.listFile && HoldsNotSign(Hex(c.slot))) {
      EXPECT_TRUE(ServeListingWithoutTwins(run.peer)) << run.peer.Report();
    }
    EXPECT_TRUE(ServeFetch(run.peer, Hex(c.slot), "data")) << run.peer.Report();
    RunResult r = run.child->Wait();
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(ReadFile(dir.File(Hex(c.file))), "data");
    EXPECT_EQ(ToHex(r.out.substr(0, NameLineEucJp("S1:" + Hex(c.file)).size())),
              ToHex(NameLineEucJp("S1:" + Hex(c.file))));
  }
}

// In an EUC-JP locale the JIS and CP932 forms of 〜 ‖ − — ¢ £ ¬ are one code (A1 C1 and
// the like); a UTF-8 list file can still hold the JIS form, which goes to the handheld
// as CP932's form, the PC file getting the EUC-JP code. EM DASH typed (A1 BD) too.
TEST(Locale, AJisFormInAnEucJpLocaleIsSentAsCp932s) {
  TempDir locales;
  std::string why = MakeEucJpLocale(locales.path());
  if (!why.empty()) GTEST_SKIP() << "no EUC-JP locale to test in: " << why;
  struct Case {
    const char* what;
    std::string utf8;  // hex: the JIS form in a UTF-8 list file; empty: typed as euc
    std::string euc;   // hex
    std::string sjis;  // hex
  } cases[] = {
      {"WAVE DASH", "e3 80 9c", "a1 c1", "81 60"},  {"DOUBLE VERTICAL LINE", "e2 80 96", "a1 c2", "81 61"},
      {"MINUS SIGN", "e2 88 92", "a1 dd", "81 7c"}, {"EM DASH", "e2 80 94", "a1 bd", "81 5c"},
      {"CENT SIGN", "c2 a2", "a1 f1", "81 91"},     {"POUND SIGN", "c2 a3", "a1 f2", "81 92"},
      {"NOT SIGN", "c2 ac", "a2 cc", "81 ca"},      {"EM DASH typed", "", "a1 bd", "81 5c"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    std::vector<std::string> args = {"-y"};
    if (c.utf8.empty()) {
      args.push_back("A" + Hex(c.euc) + "B.TXT");
    } else {
      ASSERT_TRUE(WriteFile(dir.File("NAMES.LST"), "A" + Hex(c.utf8) + "B TXT\n"));
      args.push_back("-fNAMES.LST");
    }
    ToolRun run;
    ASSERT_TRUE(run.Start("MuGet", args, {{"LC_ALL", kEucJp}, {"LOCPATH", locales.path()}}, dir.path()));
    if (HoldsNotSign(Hex(c.sjis))) {
      EXPECT_TRUE(ServeListingWithoutTwins(run.peer)) << run.peer.Report();
    }
    EXPECT_TRUE(ServeFetch(run.peer, "S1:A" + Hex(c.sjis) + "B.TXT", "data")) << run.peer.Report();
    RunResult r = run.child->Wait();
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(ReadFile(dir.File("A" + Hex(c.euc) + "B.TXT")), "data");
  }
}

// A locale that is named but not installed still names its codeset; without one
// (xx_XX alone) nothing is converted, as in the C locale.
TEST(Locale, ALocaleThatIsNotInstalledStillGivesItsCodeset) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> env;
    std::string arg;   // hex
    std::string slot;  // hex
    std::string file;  // hex
  } cases[] = {
      {{{"LANG", "xx_XX.UTF-8"}},
       "e3 82 81 e3 82 82 2e 74 78 74",
       "53 31 3a 82 df 82 e0 2e 54 58 54",
       "e3 82 81 e3 82 82 2e 54 58 54"},
      {{{"LC_CTYPE", "xx_XX.utf8@euro"}},
       "e3 82 81 2e 74 78 74",
       "53 31 3a 82 df 2e 54 58 54",
       "e3 82 81 2e 54 58 54"},
      {{{"LC_ALL", "xx_XX.eucJP"}, {"LANG", "C.UTF-8"}},
       "a1 c1 2e 74 78 74",
       "53 31 3a 81 60 2e 54 58 54",
       "a1 c1 2e 54 58 54"},
      {{{"LANG", "xx_XX.SJIS"}}, "82 df 2e 74 78 74", "53 31 3a 82 df 2e 54 58 54", "82 df 2e 54 58 54"},
      {{{"LANG", "xx_XX"}}, "e3 82 81 2e 74 78 74", "53 31 3a e3 82 81 2e 54 58 54", "e3 82 81 2e 54 58 54"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.env.front().first + "=" + c.env.front().second);
    std::vector<std::pair<std::string, std::string>> env = {{"LC_ALL", ""}, {"LC_CTYPE", ""}, {"LANG", ""}};
    env.insert(env.end(), c.env.begin(), c.env.end());
    TempDir dir;
    ToolRun run;
    ASSERT_TRUE(run.Start("MuGet", {"-y", Hex(c.arg)}, env, dir.path()));
    EXPECT_TRUE(ServeFetch(run.peer, Hex(c.slot), "data")) << run.peer.Report();
    RunResult r = run.child->Wait();
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(ReadFile(dir.File(Hex(c.file))), "data");
    EXPECT_EQ(ToHex(r.out.substr(0, 4 + Hex(c.file).size())), ToHex("\nS1:" + Hex(c.file)))
        << "standard output shows the name in the locale's encoding";
  }
}

// In the C and POSIX locales names are written as the handheld's Shift-JIS bytes: a
// run that meets a name outside ASCII (the handheld's, in a listing or a pattern's
// matches, or a PC file's) says so once on standard error, in ASCII. A run of ASCII
// names, and every locale that converts names, says nothing of it.
TEST(Locale, TheCLocaleSaysOnceThatNamesAreWrittenAsShiftJis) {
  const Bytes& note = kShiftJisNamesNote;
  const Bytes memo = Cp932("メモ.TXT");
  const Bytes halfMemo = Cp932("ﾒﾓ.DOC");
  struct Case {
    const char* what;
    std::string tool;
    std::vector<std::string> args;
    std::string locale;
    int notes;
  } cases[] = {
      {"MuGet of two such matches, C", "MuGet", {"*.*"}, "C", 1},
      {"MuGet of two such matches, POSIX", "MuGet", {"*.*"}, "POSIX", 1},
      {"MuGet -n, C", "MuGet", {"-n", "*.*"}, "C", 1},
      {"MuList, C", "MuList", {}, "C", 1},
      {"MuErase of a typed name, C", "MuErase", {memo}, "C", 1},
      {"MuPut of a PC file, C", "MuPut", {"*.DOC"}, "C", 1},
      {"MuGet of ASCII names, C", "MuGet", {"A.TXT", "*.BIN"}, "C", 0},
      {"MuList of ASCII names, C", "MuList", {"*.BIN"}, "C", 0},
      {"MuGet, C.UTF-8", "MuGet", {"*.*"}, "C.UTF-8", 0},
      {"MuList, C.UTF-8", "MuList", {}, "C.UTF-8", 0},
      {"MuGet, ja_JP.UTF-8", "MuGet", {"*.*"}, "ja_JP.UTF-8", 0},
      {"MuGet, ja_JP.eucJP", "MuGet", {"*.*"}, "ja_JP.eucJP", 0},
      {"MuList, en_US.UTF-8", "MuList", {}, "en_US.UTF-8", 0},
      {"MuGet, ja_JP.SJIS", "MuGet", {"*.*"}, "ja_JP.SJIS", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir handheld, pc;
    ASSERT_TRUE(WriteFile(handheld.File("A.TXT"), "a\r\n"));
    ASSERT_TRUE(WriteFile(handheld.File("B.BIN"), "b"));
    ASSERT_TRUE(WriteFile(handheld.File(memo), "kana\r\n"));
    ASSERT_TRUE(WriteFile(handheld.File(halfMemo), "half kana\r\n"));
    ASSERT_TRUE(WriteFile(pc.File(halfMemo), "from the PC\r\n"));
    Simulator sim;
    ASSERT_TRUE(sim.Start(handheld.path()));
    RunResult r = sim.Run(c.tool, c.args, pc.path(), 30000, {{"LC_ALL", c.locale}});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    int notes = 0;
    for (size_t at = r.err.find(note); at != std::string::npos; at = r.err.find(note, at + 1)) ++notes;
    EXPECT_EQ(notes, c.notes) << r.err;
    EXPECT_TRUE(c.notes == 0 || r.err.find(note) > r.err.find("bps")) << "after the speed line";
  }
}

}  // namespace
