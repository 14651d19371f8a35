// An English locale for tests that is there whatever the machine has installed:
// en_US.UTF-8 made with localedef, for LOCPATH: once when the tests are built
// (build/test-locale), else by the test program on first use, in a temporary folder.
#ifndef TESTS_SUPPORT_ENGLISH_LOCALE_H
#define TESTS_SUPPORT_ENGLISH_LOCALE_H

#include <string>
#include <utility>
#include <vector>

namespace testsupport {

struct EnglishLocale {
  std::string locpath;  // empty when the locale could not be made
  std::string why;      // then: what localedef said
  // LOCPATH and LC_ALL for a child that is to run in English.
  std::vector<std::pair<std::string, std::string>> Env() const {
    return {{"LOCPATH", locpath}, {"LC_ALL", "en_US.UTF-8"}};
  }
};

const EnglishLocale& TheEnglishLocale();

}  // namespace testsupport

#endif
