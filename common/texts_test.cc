// Which locales show the table's texts in English: every row at once, in a fresh
// process per locale (the texts are looked up once per run).
#include "texts.h"

#include <cstdlib>
#include <cstring>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/english_locale.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace {

using ::testing::ExitedWithCode;

bool IsPlainAscii(const char* text) {
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p != '\0'; ++p) {
    if (*p >= 0x7F || (*p < 0x20 && *p != '\n' && *p != '\t')) return false;
  }
  return true;
}

// In the child: sets the environment, then exits 0 when every row shows as expected:
// its English built in from the table (the catalogue's rows are the same), or the
// system's own text itself.
[[noreturn]] void CheckEveryRow(const std::vector<std::pair<std::string, std::string>>& env, bool english) {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG", "LANGUAGE"}) unsetenv(name);
  for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
  for (size_t i = 0; i < kTextRowCount; ++i) {
    const char* own = kTextRows[i].bytes;
    const char* shown = TextShown(own);
    bool good = english ? strcmp(shown, kTextRows[i].english) == 0 && IsPlainAscii(shown) && *shown != '\0'
                        : shown == own;
    if (!good) {
      (void)fprintf(stderr, "row %zu (%s) shows \"%s\"\n", i, kTextRows[i].asItReads, shown);
      exit(1);
    }
  }
  exit(TextsInEnglish() == english ? 0 : 1);
}

// English in every setting but one whose first language is Japanese, the C and POSIX
// locales, and C.UTF-8 without LANGUAGE; installed or not (only en_US.UTF-8 is, by
// LOCPATH, where "loc" is set), with the catalogue beside the program or without it.
TEST(Texts, EnglishUnlessTheLanguageIsJapaneseOrTheLocaleIsPlain) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // a new process: nothing looked up yet
  const testsupport::EnglishLocale& en = testsupport::TheEnglishLocale();
  const std::string loc = en.locpath;  // empty: no installed English locale at all
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> env;
    bool english;
  } cases[] = {
      {"LC_ALL en_US.UTF-8", {{"LOCPATH", loc}, {"LC_ALL", "en_US.UTF-8"}}, true},
      {"LANG en_US.UTF-8", {{"LOCPATH", loc}, {"LANG", "en_US.UTF-8"}}, true},
      {"LC_MESSAGES en_US.UTF-8 beside LANG C",
       {{"LOCPATH", loc}, {"LANG", "C"}, {"LC_MESSAGES", "en_US.UTF-8"}},
       true},
      {"LANGUAGE en first", {{"LOCPATH", loc}, {"LANG", "en_US.UTF-8"}, {"LANGUAGE", "en:ja"}}, true},
      {"LANG en_US.UTF-8, not installed", {{"LANG", "en_US.UTF-8"}}, true},
      {"LANG en_GB.UTF-8, not installed", {{"LANG", "en_GB.UTF-8"}}, true},
      {"LANG de_DE.UTF-8, LANGUAGE de:en", {{"LANG", "de_DE.UTF-8"}, {"LANGUAGE", "de:en"}}, true},
      {"LANG C.UTF-8, LANGUAGE en", {{"LANG", "C.UTF-8"}, {"LANGUAGE", "en"}}, true},
      {"LC_ALL C.UTF-8, LANGUAGE en", {{"LOCPATH", loc}, {"LC_ALL", "C.UTF-8"}, {"LANGUAGE", "en"}}, true},
      {"LANG fr_FR.UTF-8", {{"LANG", "fr_FR.UTF-8"}}, true},
      {"LANG ja_JP.UTF-8, LANGUAGE fr", {{"LANG", "ja_JP.UTF-8"}, {"LANGUAGE", "fr"}}, true},
      {"the C locale, LANGUAGE en", {{"LOCPATH", loc}, {"LC_ALL", "C"}, {"LANGUAGE", "en"}}, false},
      {"POSIX", {{"LOCPATH", loc}, {"LC_ALL", "POSIX"}, {"LANGUAGE", "en"}}, false},
      {"LANG C.UTF-8", {{"LANG", "C.UTF-8"}}, false},
      {"nothing set", {{"LOCPATH", loc}}, false},
      {"LC_MESSAGES C beside LANG en_US.UTF-8",
       {{"LOCPATH", loc}, {"LANG", "en_US.UTF-8"}, {"LC_MESSAGES", "C"}},
       false},
      {"LANGUAGE ja first", {{"LOCPATH", loc}, {"LANG", "en_US.UTF-8"}, {"LANGUAGE", "ja"}}, false},
      {"LANGUAGE ja_JP.UTF-8:en", {{"LANG", "en_US.UTF-8"}, {"LANGUAGE", "ja_JP.UTF-8:en"}}, false},
      {"LANGUAGE de:ja, Japanese before English", {{"LANG", "de_DE.UTF-8"}, {"LANGUAGE", "de:ja"}}, false},
      {"LC_ALL ja_JP.UTF-8", {{"LC_ALL", "ja_JP.UTF-8"}}, false},
      {"LC_MESSAGES ja_JP.UTF-8 beside LANG en_US.UTF-8",
       {{"LOCPATH", loc}, {"LANG", "en_US.UTF-8"}, {"LC_MESSAGES", "ja_JP.UTF-8"}},
       false},
      {"LANG ja_JP.eucJP", {{"LANG", "ja_JP.eucJP"}}, false},
      {"LANG ja_JP", {{"LANG", "ja_JP"}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EXIT(CheckEveryRow(c.env, c.english), ExitedWithCode(0), "");
  }
}

// A text that is no row of the table is shown as it is, even where its bytes are a
// row's: only the table's own texts are looked up.
TEST(Texts, ATextOutsideTheTableIsShownAsItIs) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const testsupport::EnglishLocale& en = testsupport::TheEnglishLocale();
  if (en.locpath.empty()) GTEST_SKIP() << en.why;
  EXPECT_EXIT(
      {
        setenv("LOCPATH", en.locpath.c_str(), 1);
        setenv("LC_ALL", "en_US.UTF-8", 1);
        std::string copy = kTextRows[0].bytes;
        exit(TextShown(copy.c_str()) == copy.c_str() && TextShown("bps") == std::string("bps") ? 0 : 1);
      },
      ExitedWithCode(0), "");
}

// The catalogue's source marks every row c-format, so msgfmt --check (as the build
// runs it) refuses a translation that takes other printf arguments than the text,
// a row without conversions included.
TEST(Texts, MsgfmtRefusesARowWithOtherConversionsInTheCataloguesSource) {
  std::optional<std::string> source = testsupport::ReadFile(TEXTS_PO);
  ASSERT_TRUE(source.has_value());
  struct Case {
    const char* row;
    const char* msgstr;  // as written in the .po
    bool refused;
  } cases[] = {
      {"kMsgCannotRead", R"(" File \"%s\" cannot be read\n")", false},
      {"kMsgCannotRead", R"(" File %n\"%s\" cannot be read\n")", true},
      {"kTxtSpeedLine", R"("\nLine speed: %s bps %s\n")", true},
      {"kTxtSending", R"("sending %s...")", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.row) + " " + c.msgstr);
    std::string po = *source;
    size_t row = po.find(std::string("\n#. ") + c.row + "\n");
    ASSERT_NE(row, std::string::npos);
    size_t msgstr = po.find("\nmsgstr ", row);
    size_t end = po.find("\n\n", msgstr);
    ASSERT_NE(msgstr, std::string::npos);
    po.replace(msgstr, (end == std::string::npos ? po.size() : end) - msgstr,
               std::string("\nmsgstr ") + c.msgstr);
    testsupport::TempDir dir;
    ASSERT_TRUE(testsupport::WriteFile(dir.File("en.po"), po));
    testsupport::ChildProcess msgfmt(
        {"/bin/sh", "-c", "exec msgfmt --check -o /dev/null \"$0\"", dir.File("en.po")});
    msgfmt.SetStdin(testsupport::StdinMode::kNull);
    ASSERT_TRUE(msgfmt.Start()) << msgfmt.Error();
    testsupport::RunResult r = msgfmt.Wait(30000);
    EXPECT_EQ(r.exit_code != 0, c.refused) << r.err;
  }
}

}  // namespace
