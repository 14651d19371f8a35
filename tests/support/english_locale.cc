#include "support/english_locale.h"

#include <sys/stat.h>

#include <cstdlib>

#include "support/process.h"
#include "support/temp_dir.h"

namespace testsupport {

namespace {
constexpr char kMadeVariable[] = "TESTSUPPORT_ENGLISH_LOCPATH";
}  // namespace

const EnglishLocale& TheEnglishLocale() {
  static EnglishLocale locale;
  static TempDir* folder = nullptr;
  if (folder != nullptr || !locale.locpath.empty()) return locale;
  // A child of this program (a death test run anew) takes the parent's.
  if (const char* made = getenv(kMadeVariable); made != nullptr && *made != '\0') {
    locale.locpath = made;
    return locale;
  }
  // Made when the tests were built, where localedef could.
  struct stat built;
  if (stat(ZL_TEST_LOCPATH "/en_US.UTF-8/LC_MESSAGES", &built) == 0) {
    locale.locpath = ZL_TEST_LOCPATH;
    return locale;
  }
  folder = new TempDir();  // lives as long as the test program
  std::string made = folder->File("en_US.UTF-8");
  ChildProcess localedef({"/usr/bin/localedef", "-i", "en_US", "-f", "UTF-8", made});
  localedef.SetStdin(StdinMode::kNull);
  // Exit code 1 means warnings only; the locale is made all the same.
  RunResult r = localedef.Start() ? localedef.Wait(60000) : RunResult{};
  struct stat st;
  if (folder->ok() && (r.exit_code == 0 || r.exit_code == 1) &&
      stat((made + "/LC_MESSAGES").c_str(), &st) == 0) {
    locale.locpath = folder->path();
    setenv(kMadeVariable, locale.locpath.c_str(), 1);
  } else {
    locale.why = "localedef cannot make en_US.UTF-8 here (exit " + std::to_string(r.exit_code) +
                 "): " + localedef.Error() + r.err;
  }
  return locale;
}

}  // namespace testsupport
