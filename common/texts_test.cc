// Which locales show the table's texts in English: every row at once, in a fresh
// process per locale (the texts are looked up once per run).
#include "texts.h"

#include <cstdlib>
#include <cstring>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/english_locale.h"

namespace {

using ::testing::ExitedWithCode;

bool IsPlainAscii(const char* text) {
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p != '\0'; ++p) {
    if (*p >= 0x7F || (*p < 0x20 && *p != '\n' && *p != '\t')) return false;
  }
  return true;
}

// In the child: sets the environment, then exits 0 when every row shows as expected.
[[noreturn]] void CheckEveryRow(const std::vector<std::pair<std::string, std::string>>& env, bool english) {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG", "LANGUAGE"}) unsetenv(name);
  for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
  for (size_t i = 0; i < kTextRowCount; ++i) {
    const char* own = kTextRows[i].bytes;
    const char* shown = TextShown(own);
    bool good = english ? shown != own && IsPlainAscii(shown) && *shown != '\0' : shown == own;
    if (!good) {
      (void)fprintf(stderr, "row %zu (%s) shows \"%s\"\n", i, kTextRows[i].asItReads, shown);
      exit(1);
    }
  }
  exit(0);
}

TEST(Texts, EnglishWhereTheLocaleSpeaksItTheSystemsOwnTextsElsewhere) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // a new process: nothing looked up yet
  const testsupport::EnglishLocale& en = testsupport::TheEnglishLocale();
  if (en.locpath.empty()) GTEST_SKIP() << en.why;
  const std::string loc = en.locpath;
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
      {"the C locale, LANGUAGE en", {{"LOCPATH", loc}, {"LC_ALL", "C"}, {"LANGUAGE", "en"}}, false},
      {"POSIX", {{"LOCPATH", loc}, {"LC_ALL", "POSIX"}, {"LANGUAGE", "en"}}, false},
      {"C.UTF-8, LANGUAGE en", {{"LOCPATH", loc}, {"LC_ALL", "C.UTF-8"}, {"LANGUAGE", "en"}}, false},
      {"nothing set", {{"LOCPATH", loc}}, false},
      {"LC_MESSAGES C beside LANG en_US.UTF-8",
       {{"LOCPATH", loc}, {"LANG", "en_US.UTF-8"}, {"LC_MESSAGES", "C"}},
       false},
      {"LANGUAGE ja first, no ja catalogue",
       {{"LOCPATH", loc}, {"LANG", "en_US.UTF-8"}, {"LANGUAGE", "ja"}},
       false},
      {"an English locale that is not installed", {{"LC_ALL", "en_GB.UTF-8"}}, false},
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

}  // namespace
